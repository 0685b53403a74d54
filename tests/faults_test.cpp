// Faults around the run: failed reads and writes, one file as both input and
// output, closed descriptors and pipes. Each row is a shell script run with
// the program in $QUIB.
#include <gtest/gtest.h>

#include "test_support.h"

namespace quib {
namespace {

using test::kBanner;
const std::string kDoc = "<html>\n<b>Hello<br>\n</html>\n";

struct FaultCase {
  const char* name;
  std::string script;    // runs after the fixtures are written
  std::string expected;  // standard output of the script
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, EndHonestly) {
  const FaultCase& c = GetParam();
  test::ScratchDir dir;
  test::write_file(dir.file("in.rtf"), "{\\rtf1\\ansi \\b Hello\\par\n}");
  test::write_file(dir.file("notes.txt"), "my notes\n");
  EXPECT_EQ(test::run_shell(dir.path, c.script).out, c.expected);
  EXPECT_EQ(test::read_file(dir.file("notes.txt")), "my notes\n") << "the input is never emptied";
}

const std::string kStatus = "; echo \"status $?\"\n";

INSTANTIATE_TEST_SUITE_P(
    Run, Faults,
    ::testing::Values(
        FaultCase{"full_disk_as_output_file", "\"$QUIB\" in.rtf -o /dev/full" + kStatus,
                  kBanner + "Invalid filenamein.rtf opened for reading as a rtf file.\n"
                            "/dev/full opened for writing as a html htm file.\nstatus 255\n"},
        FaultCase{"full_disk_as_standard_output", "\"$QUIB\" in.rtf > /dev/full" + kStatus, "status 255\n"},
        FaultCase{"folder_as_input", "mkdir d.rtf; \"$QUIB\" d.rtf" + kStatus,
                  kBanner + "d.rtf opened for reading as a rtf file.\n<html>\n</html>\nCould not read d.rtf\nstatus 1\n"},
        FaultCase{"folder_as_standard_input", "\"$QUIB\" -Ft < ." + kStatus,
                  kBanner + "<html>\n</html>\nCould not read stdin\nstatus 1\n"},
        FaultCase{"read_error_with_output_file", "mkdir d.rtf; \"$QUIB\" d.rtf -o o.html" + kStatus + "cat o.html",
                  kBanner + "d.rtf opened for reading as a rtf file.\no.html opened for writing as a html htm file.\n"
                            "Could not read d.rtf\nstatus 1\n<html>\n</html>\n"},
        FaultCase{"same_name", "\"$QUIB\" notes.txt -o notes.txt" + kStatus,
                  kBanner + "notes.txt opened for reading as a txt file.\nCould not open notes.txt\nstatus 1\n"},
        FaultCase{"other_path_to_the_same_file", "\"$QUIB\" notes.txt -o ./notes.txt" + kStatus,
                  kBanner + "notes.txt opened for reading as a txt file.\nCould not open ./notes.txt\nstatus 1\n"},
        FaultCase{"hard_link", "ln notes.txt hard.txt; \"$QUIB\" notes.txt -o hard.txt" + kStatus,
                  kBanner + "notes.txt opened for reading as a txt file.\nCould not open hard.txt\nstatus 1\n"},
        FaultCase{"symbolic_link", "ln -s notes.txt soft.txt; \"$QUIB\" soft.txt -o notes.txt" + kStatus,
                  kBanner + "soft.txt opened for reading as a txt file.\nCould not open notes.txt\nstatus 1\n"},
        FaultCase{"standard_input_is_the_output", "\"$QUIB\" -o notes.txt < notes.txt" + kStatus,
                  kBanner + "Could not open notes.txt\nstatus 1\n"},
        FaultCase{"closed_stdout_file_holds_the_document_only",
                  "\"$QUIB\" in.rtf -o out.html >&-" + kStatus + "cat out.html", "status 0\n" + kDoc},
        FaultCase{"closed_stdout_as_output_is_a_failure", "\"$QUIB\" in.rtf >&-" + kStatus, "status 255\n"},
        FaultCase{"closed_pipe_with_sigpipe_ignored_stops",
                  "trap '' PIPE\n(yes | \"$QUIB\" -Ft -Ot; echo \"status $?\" > st) | head -c 10 > /dev/null\ncat st\n",
                  "status 255\n"}),
    test::CaseName());

}  // namespace
}  // namespace quib
