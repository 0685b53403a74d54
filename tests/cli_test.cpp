// SPDX-License-Identifier: MIT
// The command line, run as the real program in a scratch folder: standard
// output, exit status and the files written.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "test_support.h"

namespace quib {
namespace {

using test::kBanner;
// Puts the frame of an HTML document around a body, so that a row shows just what the conversion
// writes between the two halves of the frame. An empty input therefore gives html(""), not an
// empty output.
std::string html(std::string_view body) { return test::html_doc(body); }
// Starts with a line end of its own: in the row usage_after_invalid_filename it follows directly
// on "Invalid filename", a message printed without one. Standard output is compared whole, so the
// spacing and the final line end count too.
const std::string kUsage =
    "\nUsage: quibw32 [[-f] <infile>] [-o <outfile>] [-s] [-?]\n"
    "[-f] <infile> input File. Default is stdin.\n"
    "-o <outfile>  Output file. Default is stdout.\n"
    "-s            font Sensitive. Default is off.\n"
    "-?            view this help screen.\n";
// The line expected once a named input has been opened; rows that read standard input have none.
// The format is the program's wording, "rtf", "html htm" or "txt", and tells which reader was
// chosen, whatever the extension says.
std::string reading(const std::string& name, const std::string& format) {
  return name + " opened for reading as a " + format + " file.\n";
}
// Comes after the reading line when both files are named, because the input is opened first. A
// conversion to standard output has no such line.
std::string writing(const std::string& name, const std::string& format) {
  return name + " opened for writing as a " + format + " file.\n";
}

// Files in the scratch folder before every run.
const std::map<std::string, std::string> kFixtures = {
    {"a.rtf", "{\\b x}"},
    {"b.html", "<i>y"},
    {"c.txt", "z\n"},
    {"README", "{q"},
    {"a.", "{r"},
    {"a.b.txt", "s\n"},
    {"a.HTML", "{t"},
    {"dir.x/file", "{u"},
    {"in.rtf", "{\\rtf1\\ansi \\b Hello\\par\n}"},
    {"keep.html", "keep"},
    {"big.rtf", "{\\fs24 big}"},
};

struct CliCase {
  const char* name;
  std::string args;
  // Used by the rows that name no input file; the rows that name one leave it empty.
  std::string stdin_bytes;
  std::string expected_out;
  // 1 when a file cannot be opened, 0 otherwise, also when the usage text takes the place of a
  // conversion.
  int status;
  std::map<std::string, std::string> files;  // expected contents afterwards
};

// GoogleTest calls this when a row fails. It shows the arguments as a command line, so that the
// run can be repeated by hand.
void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name << ": quibw32 " << c.args; }

class CommandLine : public ::testing::TestWithParam<CliCase> {};

TEST_P(CommandLine, PrintsConvertsAndExits) {
  const CliCase& c = GetParam();
  test::ScratchDir dir;
  // Has to come before the loop, since the fixture dir.x/file lies inside this folder. The folder
  // nodir is left out on purpose of the row that expects its output file not to open.
  std::filesystem::create_directory(dir.file("dir.x"));
  // Written anew for each row, so a row may overwrite or create files without changing what the
  // next one finds.
  for (const auto& [name, bytes] : kFixtures) test::write_file(dir.file(name), bytes);
  test::Run run = test::run_program(dir.path, c.args, c.stdin_bytes);
  EXPECT_EQ(run.out, c.expected_out);
  EXPECT_EQ(run.status, c.status);
  // An empty map checks nothing on disk. Existence is tested apart from the contents, so that a
  // missing file is not reported merely as wrong bytes.
  for (const auto& [name, bytes] : c.files) {
    EXPECT_TRUE(std::filesystem::exists(dir.file(name))) << name;
    EXPECT_EQ(test::read_file(dir.file(name)), bytes) << name;
  }
}

// Arguments work from left to right. In "-Fh a.rtf" the name comes last and its extension sets the
// reader back to rtf, giving <b>x; in "a.rtf -Fh" the letter comes last, so {\b x} is read as HTML
// and stays text. A letter joined to -f or -o beats the extension of its own file. Files are
// opened only after all arguments are read: -? prints the usage even behind a missing name, and a
// missing input leaves keep.html untouched.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLine,
    ::testing::Values(
        CliCase{"no_arguments_filter", "", "{\\b x}", kBanner + html("<b>x"), 0, {}},
        CliCase{"typical_run",
                "in.rtf -o out.html",
                "",
                kBanner + reading("in.rtf", "rtf") + writing("out.html", "html htm"),
                0,
                {{"out.html", html("<b>Hello<br>\n")}}},
        CliCase{"second_bare_name_is_the_input",
                "a.rtf b.html",
                "",
                kBanner + reading("b.html", "html htm") + html("<i>y"),
                0,
                {}},
        CliCase{"letter_wins_over_extension",
                "-fh a.rtf",
                "",
                kBanner + reading("a.rtf", "html htm") + html("{\\b x}"),
                0,
                {}},
        CliCase{"unknown_letter_falls_to_extension",
                "-fx c.txt",
                "",
                kBanner + reading("c.txt", "txt") + html("z<br>\n"),
                0,
                {}},
        CliCase{"later_name_wins_over_F", "-Fh a.rtf", "", kBanner + reading("a.rtf", "rtf") + html("<b>x"), 0, {}},
        CliCase{
            "later_F_wins_over_name", "a.rtf -Fh", "", kBanner + reading("a.rtf", "html htm") + html("{\\b x}"), 0, {}},
        CliCase{"F_with_a_word", "-Ftext", "a<b", kBanner + html("a&lt;b"), 0, {}},
        CliCase{"bare_F_and_unknown_letter", "-F -Fx -O -Oq", "{\\i i", kBanner + html("<i>i"), 0, {}},
        CliCase{"O_letter", "-Or", "{\\i i", kBanner + "{\\rtf1\\ansi \\i i}", 0, {}},
        CliCase{"final_f_without_name", "-f", "{\\i i", kBanner + html("<i>i"), 0, {}},
        CliCase{"final_f_keeps_the_earlier_name",
                "c.txt -f",
                "",
                kBanner + reading("c.txt", "txt") + html("z<br>\n"),
                0,
                {}},
        CliCase{"f_consumes_an_option", "-f -s", "", kBanner + "Invalid filenameCould not open -s\n", 1, {}},
        CliCase{"name_without_dot",
                "README",
                "",
                kBanner + "Invalid filename" + reading("README", "rtf") + html("q"),
                0,
                {}},
        CliCase{"trailing_dot_is_rtf", "-Ft a.", "", kBanner + reading("a.", "rtf") + html("r"), 0, {}},
        CliCase{"last_dot_decides", "a.b.txt", "", kBanner + reading("a.b.txt", "txt") + html("s<br>\n"), 0, {}},
        CliCase{"upper_case_extension_keeps_format",
                "-Fh a.HTML",
                "",
                kBanner + reading("a.HTML", "html htm") + html("{t"),
                0,
                {}},
        CliCase{"dot_in_folder_keeps_format_silently",
                "dir.x/file",
                "",
                kBanner + reading("dir.x/file", "rtf") + html("u"),
                0,
                {}},
        CliCase{"output_without_dot",
                "-o out",
                "",
                kBanner + "Invalid filename" + writing("out", "html htm"),
                0,
                {{"out", html("")}}},
        CliCase{"output_letter",
                "-or out.html",
                "{\\b x}",
                kBanner + writing("out.html", "rtf"),
                0,
                {{"out.html", "{\\rtf1\\ansi \\b x}"}}},
        CliCase{
            "font_sizes", "-sfoo big.rtf", "", kBanner + reading("big.rtf", "rtf") + html("<font size=3>big"), 0, {}},
        CliCase{"ignored_options", "- -x -- big.rtf", "", kBanner + reading("big.rtf", "rtf") + html("big"), 0, {}},
        CliCase{"usage_after_s", "-s -?", "", kBanner + kUsage, 0, {}},
        CliCase{"usage_after_a_name_opens_nothing", "missing.rtf -?x -o never.html", "", kBanner + kUsage, 0, {}},
        CliCase{"usage_after_invalid_filename", "README -?", "", kBanner + "Invalid filename" + kUsage, 0, {}},
        CliCase{"output_cannot_be_created",
                "a.rtf -o nodir/x.html",
                "",
                kBanner + reading("a.rtf", "rtf") + "Could not open nodir/x.html\n",
                1,
                {}},
        CliCase{"missing_input_leaves_output_alone",
                "missing.rtf -o keep.html",
                "",
                kBanner + "Could not open missing.rtf\n",
                1,
                {{"keep.html", "keep"}}}),
    test::CaseName());

}  // namespace
}  // namespace quib
