// SPDX-License-Identifier: MIT
#include "batch/report.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "batch/batch.h"

namespace quib::batch {

namespace {

using Clock = std::chrono::steady_clock;

// Divides by 1024 until the value is below 1024 or the unit is TiB: 1536 gives "1.5 KiB", and 2048
// TiB stays in TiB.
std::string human_bytes(std::uint64_t n) {
  char text[32];
  if (n < 1024) {
    std::snprintf(text, sizeof text, "%u B", static_cast<unsigned>(n));
    return text;
  }
  const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  double v = static_cast<double>(n) / 1024;
  int unit = 0;
  while (v >= 1024 && unit < 3) {
    v /= 1024;
    ++unit;
  }
  std::snprintf(text, sizeof text, "%.1f %s", v, units[unit]);
  return text;
}

// Rounds to the nearest second before splitting, so 59.6 gives "1:00" and not "0:60"; 3725 gives
// "1:02:05".
std::string clock_time(double seconds) {
  auto s = static_cast<unsigned long>(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lu:%02lu:%02lu", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lu:%02lu", s / 60, s % 60);
  return text;
}

// Never 0, which draw_locked needs to subtract a column without wrapping round.
std::size_t terminal_width() {
  winsize ws{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

}  // namespace

// Workers and the drawing thread share this object: the counters are atomic, while mutex_ guards
// stop_, shown_ and the lines written to standard error.
Report::Report(bool bar, bool summary, std::size_t files, std::uint64_t bytes)
    : bar_(bar), summary_(summary), files_(files), bytes_(bytes) {}

// Destroying a joinable std::thread ends the process. After a normal finish() the thread is joined
// already, so no second summary is printed.
Report::~Report() {
  if (drawer_.joinable()) finish();
}

// The wait gives up the mutex between drawings, which lets messages through, and its predicate
// ends it early once finish() sets stop_.
void Report::start() {
  if (!bar_) return;
  drawer_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      draw_locked();
      wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; });
    }
  });
}

void Report::converted() { converted_.fetch_add(1); }

// Erases the bar first so that the message has its line to itself; the next tick draws the bar
// again.
void Report::failed(const std::string& what) {
  failed_.fetch_add(1);
  std::lock_guard lock(mutex_);
  clear_locked();
  std::fprintf(stderr, "%s: %s\n", program_name(), what.c_str());
}

void Report::note(const std::string& what) {
  std::lock_guard lock(mutex_);
  clear_locked();
  std::fprintf(stderr, "%s: %s\n", program_name(), what.c_str());
}

void Report::skipped(const std::string& name, bool tell) {
  skipped_.fetch_add(1);
  if (!tell) return;
  std::lock_guard lock(mutex_);
  clear_locked();
  std::fprintf(stderr, "%s: %s: skipped\n", program_name(), name.c_str());
}

void Report::finish() {
  {
    // Setting stop_ under the mutex keeps the drawer from missing it between its test and its
    // sleep. The lock must be gone before join(), since the drawer needs the mutex to wake and
    // leave.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (drawer_.joinable()) drawer_.join();
  std::lock_guard lock(mutex_);
  if (bar_) {
    draw_locked();  // the last state, for a run too short to see a tick
    clear_locked();
  }
  if (summary_) {
    double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    // Files passed over are counted where there are any.
    std::string skipped = skipped_ > 0 ? ", " + std::to_string(skipped_.load()) + " skipped" : "";
    std::fprintf(stderr, "%s: %zu converted, %zu failed%s, %s in %.2f s\n", program_name(), converted_.load(),
                 failed_.load(), skipped.c_str(), human_bytes(bytes_read.load()).c_str(), seconds);
  }
  std::fflush(stderr);
}

// "  12/100 files [#####.....]  1.2 MiB  3.4 MiB/s  0:05 left", cut to the
// width of the terminal.
void Report::draw_locked() {
  std::size_t done = converted_.load() + failed_.load();
  std::uint64_t bytes = bytes_read.load();
  double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
  double speed = seconds > 0 ? static_cast<double>(bytes) / seconds : 0;
  // Progress goes by bytes where the total is known, otherwise by files, with at least 1 as
  // divisor.
  double fraction = bytes_ > 0 ? static_cast<double>(bytes) / static_cast<double>(bytes_)
                               : static_cast<double>(done) / static_cast<double>(std::max<std::size_t>(files_, 1));
  // A file that grows can give more bytes than the total; without the clamp, bar - filled below
  // would wrap round.
  fraction = std::clamp(fraction, 0.0, 1.0);
  std::string left = "--:--";
  // The first half second is too short for a steady speed. Later, 6 MiB to go at 2 MiB/s shows
  // "0:03".
  if (bytes_ > 0 && speed > 0 && seconds >= 0.5) {
    left = clock_time(static_cast<double>(bytes_ > bytes ? bytes_ - bytes : 0) / speed);
  }
  char head[64];
  std::snprintf(head, sizeof head, "%zu/%zu files ", done, files_);
  std::string tail =
      "  " + human_bytes(bytes) + "  " + human_bytes(static_cast<std::uint64_t>(speed)) + "/s  " + left + " left";
  // One column stays free so that the line does not wrap, as \r returns only to the start of the
  // current row.
  std::size_t width = terminal_width() - 1;
  std::string line = head;
  // The 2 is for the brackets. With a width of 79, a head of 13 and a tail of 31, the bar gets 33
  // cells; under 10 it is left out.
  std::size_t room = width > line.size() + tail.size() + 2 ? width - line.size() - tail.size() - 2 : 0;
  std::size_t bar = std::min<std::size_t>(room, 40);
  if (bar >= 10) {
    auto filled = static_cast<std::size_t>(fraction * static_cast<double>(bar));
    line += '[';
    line.append(filled, '#');
    line.append(bar - filled, '.');
    line += ']';
  }
  line += tail;
  if (line.size() > width) line.resize(width);
  // Spaces cover what a longer previous line would leave on the right.
  std::string pad(shown_ > line.size() ? shown_ - line.size() : 0, ' ');
  std::fprintf(stderr, "\r%s%s", line.c_str(), pad.c_str());
  std::fflush(stderr);
  shown_ = line.size();
}

// The caller holds mutex_. With nothing drawn it writes nothing, so a run without a bar has no
// stray \r in its messages.
void Report::clear_locked() {
  if (shown_ == 0) return;
  std::fprintf(stderr, "\r%s\r", std::string(shown_, ' ').c_str());
  std::fflush(stderr);
  shown_ = 0;
}

}  // namespace quib::batch
