// SPDX-License-Identifier: MIT
#include "batch/batch.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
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
  job.make_folders = !settings.out_dir.empty();
  job.bytes_read = &report.bytes_read;

  // A fixed pool of workers takes the items in order; each runs one
  // conversion at a time.
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < list.items.size();) {
      Charset charset;
      if (auto failure = convert_item(list.items[i], job, &charset)) {
        report.failed(*failure);
        continue;
      }
      if (settings.verbose && !charset.name.empty()) {
        const std::string& name = list.items[i].input;
        report.note((name == "-" ? std::string("standard input") : name) + ": read as " + charset.name + " (" +
                    charset_source_name(charset.source) + ")");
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
  return report.failures() == 0 ? 0 : 1;
}

}  // namespace quib::batch
