#include "batch/options.h"

#include <sched.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <map>
#include <thread>

namespace quib::batch {

namespace {

const std::map<std::string, Format> kFormatNames = {
    {"rtf", Format::rtf}, {"html", Format::html}, {"text", Format::text}};

// The cores this process may run on (as taskset or a container limits
// them), at least one.
unsigned cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

int usage_error(const std::string& reason) {
  std::fprintf(stderr, "quib: %s\nTry 'quib --help' for more information.\n", reason.c_str());
  return kUsageError;
}

}  // namespace

int parse_options(int argc, char** argv, Settings& settings) {
  CLI::App app{
      "Converts documents between RTF, HTML and plain text. Each INPUT is a file, or a folder\n"
      "converted with its whole tree; - or no INPUT is standard input.",
      "quib"};
  app.set_version_flag("--version", "quib " QUIB_VERSION_STRING);

  std::string to = "html";
  std::string from;
  unsigned jobs = cores();
  app.add_option("-t,--to", to, "the output format (default html)")
      ->check(CLI::IsMember(kFormatNames))
      ->type_name("FORMAT");
  app.add_option("-f,--from", from, "the input format (default: from each input's extension, else its first bytes)")
      ->check(CLI::IsMember(kFormatNames))
      ->type_name("FORMAT");
  app.add_flag("-s,--font-sizes", settings.options.font_sizes, "take font sizes from RTF input");
  auto* output =
      app.add_option("-o,--output", settings.output, "the output file of a single input (- is standard output)")
          ->type_name("FILE");
  app.add_option("-d,--out-dir", settings.out_dir, "the folder of the outputs, each named after its input")
      ->type_name("DIR")
      ->excludes(output);
  app.add_option("-j,--jobs", jobs, "conversions at once (default: the number of cores)")
      ->check(CLI::Range(1u, 4096u))
      ->type_name("N");
  app.add_flag("--progress", settings.progress, "a progress bar even when standard error is no terminal");
  app.add_flag("-q,--quiet", settings.quiet, "no progress bar and no summary");
  app.add_option("INPUT", settings.inputs, "files or folders to convert")->type_name("");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForVersion& e) {
    std::printf("%s\n", e.what());
    return 0;
  } catch (const CLI::ParseError& e) {
    return usage_error(e.what());
  }

  settings.to = kFormatNames.at(to);
  if (!from.empty()) settings.from = kFormatNames.at(from);
  settings.jobs = jobs;
  if (settings.inputs.empty()) settings.inputs.push_back("-");
  if (settings.out_dir.empty() && settings.inputs.size() > 1) {
    return usage_error("several inputs need an output folder (-d DIR)");
  }
  if (!settings.out_dir.empty()) {
    for (const std::string& input : settings.inputs) {
      if (input == "-") return usage_error("standard input has no name to give an output in -d DIR; use -o");
    }
  }
  return -1;
}

}  // namespace quib::batch
