// SPDX-License-Identifier: MIT
// What a run tells on standard error: a message for each failure, the
// progress bar while it runs, and a summary line at the end.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace quib::batch {

class Report {
 public:
  // `bar`: draw the progress bar; `summary`: print the summary line at the
  // end. `files` and `bytes` are the totals of the run (bytes 0: unknown).
  Report(bool bar, bool summary, std::size_t files, std::uint64_t bytes);
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // Every byte read by the conversions, counted as they read.
  std::atomic<std::uint64_t> bytes_read{0};

  // Starts drawing the bar: now, then at most ten times a second.
  void start();
  void converted();
  // Prints "quib: NAME: reason" (`what`) and counts a failure.
  void failed(const std::string& what);
  // Prints "quib: NAME: what it met" (`what`), with -v.
  void note(const std::string& what);
  // Counts a file a folder's walk passed over, and with `tell` prints
  // "quib: NAME: skipped".
  void skipped(const std::string& name, bool tell);
  // Clears the bar and prints the summary.
  void finish();
  std::size_t failures() const { return failed_.load(); }

 private:
  void draw_locked();
  void clear_locked();

  const bool bar_;
  const bool summary_;
  const std::size_t files_;
  const std::uint64_t bytes_;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::atomic<std::size_t> converted_{0};
  std::atomic<std::size_t> failed_{0};
  std::atomic<std::size_t> skipped_{0};

  std::mutex mutex_;  // held while writing to standard error
  std::condition_variable wake_;
  bool stop_ = false;
  std::size_t shown_ = 0;  // length of the bar on the screen
  std::thread drawer_;
};

}  // namespace quib::batch
