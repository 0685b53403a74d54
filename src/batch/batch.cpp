// SPDX-License-Identifier: MIT
#include "batch/batch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "batch/convert_file.h"
#include "batch/options.h"
#include "batch/report.h"
#include "batch/work_list.h"
#include "host/host.h"
#include "host/output_file.h"

namespace quib::batch {

namespace {

std::string g_program = "quib";

}  // namespace

const char* program_name() { return g_program.c_str(); }

int batch_main(int argc, char** argv) {
  if (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0') {
    std::string_view name = argv[0];
    std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos && slash + 1 < name.size()) name.remove_prefix(slash + 1);
    g_program = name;
  }
  host::hold_closed_std_descriptors();
  Settings settings;
  if (int status = parse_options(argc, argv, settings); status >= 0) return status;

  // Past the size a shell's `ulimit -f` allows, a write fails with EFBIG
  // instead of ending the process, and the output is given up like any other.
  std::signal(SIGXFSZ, SIG_IGN);
  // An interrupted run leaves no output under a temporary name.
  host::remove_pending_on_signals();

  // The output folder, made and opened before anything else: a folder
  // that cannot be made stops the run with one message.
  int out_dir = -1;
  if (!settings.out_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(settings.out_dir, ec);
    if (!ec) out_dir = open(settings.out_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (!ec && out_dir < 0) ec = std::error_code(errno, std::generic_category());
    if (!ec && faccessat(out_dir, ".", W_OK | X_OK, AT_EACCESS) != 0)
      ec = std::error_code(errno, std::generic_category());
    if (ec) {
      std::fprintf(stderr, "%s: %s: %s: the output folder cannot be made or written in; give another with -d\n",
                   program_name(), settings.out_dir.c_str(), ec.message().c_str());
      return 1;
    }
  }

  WorkList list = make_work_list(settings);
  std::size_t inputs = list.items.size() + list.failures.size();
  bool bar = !settings.quiet && (settings.progress || (inputs > 1 && isatty(STDERR_FILENO)));
  Report report(bar, !settings.quiet && (inputs > 1 || settings.progress), list.items.size(), list.total_bytes);
  for (const std::string& f : list.failures) report.failed(f);
  for (const std::string& name : list.skipped) report.skipped(name, settings.verbose);

  Job job;
  job.to = settings.to;
  job.from = settings.from;
  job.options = settings.options;
  job.input_ids = &list.input_ids;
  job.out_dir = out_dir;
  job.out_dir_name = settings.out_dir;
  job.bytes_read = &report.bytes_read;

  // A fixed pool of workers takes the items in order; each runs one
  // conversion at a time.
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    OutputFolders folders;
    for (std::size_t i; (i = next.fetch_add(1)) < list.items.size();) {
      Charset charset;
      if (auto failure = convert_item(list.items[i], job, &charset, &folders)) {
        report.failed(*failure);
        continue;
      }
      if (settings.verbose && !charset.name.empty()) {
        const std::string& name = list.items[i].input;
        std::string pages;
        for (int page : charset.code_pages)
          pages += (pages.empty() ? "; decoded in code pages " : ", ") + std::to_string(page);
        report.note((name == "-" ? std::string("standard input") : name) + ": read as " + charset.name + " (" +
                    charset_source_name(charset.source) + ")" + pages);
      }
      report.converted();
    }
  };
  report.start();
  std::size_t workers = std::min<std::size_t>(settings.jobs, list.items.size());
  if (workers <= 1) {
    work();
  } else {
    std::vector<std::jthread> pool;
    for (std::size_t w = 0; w < workers; ++w) pool.emplace_back(work);
  }
  report.finish();
  if (out_dir >= 0) close(out_dir);
  return report.failures() == 0 ? 0 : 1;
}

}  // namespace quib::batch
