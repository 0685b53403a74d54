// SPDX-License-Identifier: MIT
#include "batch/options.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "batch/batch.h"
#include "host/host.h"

namespace quib::batch {

namespace {

// Turns the command line into a Settings, or into an exit status that ends the run. parse_options
// binds most options straight to fields of the settings, lets CLI11 parse, then makes the checks
// that involve the library or several options together. The values of -t, -f and -j pass through
// locals and are copied once parsing has succeeded. Rejected command lines leave through
// usage_error, --help and --version through print; both rely on program_name(), so batch_main sets
// that name first. This table serves both the check of a format's spelling and its later lookup.
const std::map<std::string, Format> kFormatNames = {
    {"rtf", Format::rtf},  {"html", Format::html},         {"text", Format::text},  {"plain", Format::text},
    {"txt", Format::text}, {"markdown", Format::markdown}, {"md", Format::markdown}};

int usage_error(const std::string& reason) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program_name(), reason.c_str(),
               program_name());
  return kUsageError;
}

// Writes the text of --help or --version; a text that could not be written
// all is a failure, told on standard error.
int print(const std::string& text) {
  // fputs may only fill the buffer, so the flush is what brings out a full disk or a closed
  // descriptor while the status can still tell of it.
  if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  // Saved before fprintf, which may change errno.
  int err = errno;
  std::fprintf(stderr, "%s: standard output: %s\n", program_name(), std::strerror(err));
  return 1;
}

}  // namespace

int parse_options(int argc, char** argv, Settings& settings) {
  CLI::App app{
      "Converts documents between RTF, HTML and plain text. Each INPUT is a file, or a folder\n"
      "converted with its whole tree; - or no INPUT is standard input.",
      program_name()};
  app.set_version_flag("--version", std::string(program_name()) + " " QUIB_VERSION_STRING);

  std::string to = "html";
  std::string from;
  // The range check of -j applies to a value given on the command line, not to this default.
  unsigned jobs = host::usable_cores();
  // Kept because only its count() tells a given -t html from the default "html".
  auto* to_option =
      app.add_option("-t,--to", to,
                     "the output format: rtf, html, text or markdown (default: from -o's extension, else html)")
          ->check(CLI::IsMember(kFormatNames))
          ->type_name("FORMAT");
  app.add_option("-f,--from", from, "the input format (default: from each input's extension, else its first bytes)")
      ->check(CLI::IsMember(kFormatNames))
      ->type_name("FORMAT");
  app.add_flag("-s,--font-sizes", settings.options.font_sizes, "take font sizes from RTF input");
  app.add_flag("--exact", settings.options.exact,
               "the exact mode: the bytes of quibw32 (the options below are of the faithful mode)");
  app.add_option("--charset", settings.options.charset, "read the input in this charset (default: from the document)")
      ->type_name("NAME");
  app.add_option("--wrap", settings.options.wrap,
                 "text and Markdown output: break lines at spaces at N characters (default: none)")
      ->check(CLI::Range(0, 1 << 20))
      ->type_name("N");
  app.add_flag("--fragment", settings.options.fragment, "HTML output: the body's content alone, to embed");
  app.add_flag("--no-picture-data", settings.options.no_picture_data,
               "Markdown output: pictures by their alt text, without their data");
  auto* output =
      app.add_option("-o,--output", settings.output, "the output file of a single input (- is standard output)")
          ->type_name("FILE");
  // CLI11 refuses -o and -d together, so past the parse at most one of them was given.
  app.add_option("-d,--out-dir", settings.out_dir, "the folder of the outputs, each named after its input")
      ->type_name("DIR")
      ->excludes(output);
  app.add_option("-j,--jobs", jobs, "conversions at once (default: the number of cores)")
      ->check(CLI::Range(1u, 4096u))
      ->type_name("N");
  app.add_flag("--progress", settings.progress, "a progress bar even when standard error is no terminal");
  app.add_flag("-q,--quiet", settings.quiet, "no progress bar and no summary");
  app.add_flag("-v,--verbose", settings.verbose,
               "tell the charset each input was read in, and list the files of folders that are passed over");
  app.add_flag("--all", settings.all, "convert the files of folders whatever their extension");
  app.add_option("--include", settings.include, "convert only the files of folders that match GLOB (repeatable)")
      ->type_name("GLOB");
  app.add_option("--exclude", settings.exclude, "pass over the files of folders that match GLOB (repeatable)")
      ->type_name("GLOB");
  app.add_option("INPUT", settings.inputs, "files or folders to convert")->type_name("");

  // The order of the handlers matters: help and version derive from ParseError too, and would end
  // as usage errors if it were caught first.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    return print(app.help());
  } catch (const CLI::CallForVersion& e) {
    return print(std::string(e.what()) + "\n");
  } catch (const CLI::ParseError& e) {
    return usage_error(e.what());
  }

  if (!settings.options.charset.empty() && !charset_known(settings.options.charset)) {
    return usage_error("--charset: no charset is named " + settings.options.charset);
  }
  // at() finds its key: IsMember checked a given name against the same map, and the default "html"
  // is in it.
  settings.to = kFormatNames.at(to);
  // Without -t, the output's name tells its format, as the input's does.
  if (to_option->count() == 0 && !settings.output.empty() && settings.output != "-") {
    // A name that tells no format leaves the html default.
    if (auto named = format_from_name(settings.output)) settings.to = *named;
  }
  if (!from.empty()) settings.from = kFormatNames.at(from);
  // Without -f the input format is not known yet, so text stands in for it, and a refused output
  // format or option ends the run before any file is opened.
  if (const char* why = refusal(settings.from.value_or(Format::text), settings.to, settings.options)) {
    // Picks the option to blame: after -f md the message begins "-f md: " and ends with the hint,
    // otherwise it names -t.
    bool read = settings.from == Format::markdown;
    return usage_error((read ? "-f " + from : "-t " + to) + ": " + why + (read ? " (-f text)" : ""));
  }
  settings.jobs = jobs;
  // Done before the two checks below, so that -d DIR without an INPUT is refused like an explicit
  // "-".
  if (settings.inputs.empty()) settings.inputs.push_back("-");
  if (settings.out_dir.empty() && settings.inputs.size() > 1) {
    return usage_error("several inputs need an output folder (-d DIR)");
  }
  if (!settings.out_dir.empty()) {
    for (const std::string& input : settings.inputs) {
      if (input == "-") return usage_error("standard input has no name to give an output in -d DIR; use -o");
    }
  }
  // No exit status is negative, so batch_main takes this as leave to go on.
  return -1;
}

}  // namespace quib::batch
