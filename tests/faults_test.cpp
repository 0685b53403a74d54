// SPDX-License-Identifier: MIT
// Faults around the run: failed reads and writes, one file as both input and
// output, closed descriptors and pipes. Each row is a shell script run with
// the program in $QUIB.
#include <gtest/gtest.h>

#include "test_support.h"

namespace quib {
namespace {

using test::kBanner;
// What the fixture in.rtf becomes in HTML: its \b opens a bold tag that is not closed again, and
// its \par becomes a break tag with a line end, all inside the html frame. Change the fixture's
// text and this string together.
const std::string kDoc = "<html>\n<b>Hello<br>\n</html>\n";

// One row of the suite. Only standard output is compared, so a row that cares about the exit
// status must echo it, and one that cares about standard error must redirect it to a file and
// print that with cat.
struct FaultCase {
  const char* name;
  // Names such as in.rtf are relative and rely on the scratch folder being the working directory.
  // After a pipeline $? belongs to its last command, so rows that need the status of a program
  // inside one save it in the file st and print that afterwards.
  std::string script;    // runs after the fixtures are written
  // Order counts, because messages, document and status can share this one stream. With standard
  // output redirected to a file, the status line comes first and cat shows the messages and the
  // document after it. With /dev/full or a closed descriptor, the status line alone is left.
  std::string expected;  // standard output of the script
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FaultCase. Without it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// Holds no state: each row makes its own folder and fixtures in the test body, so files left by
// one script cannot change the result of another.
class Faults : public ::testing::TestWithParam<FaultCase> {};

// Writes both fixtures, runs the row's script in the folder that holds them, then compares what it
// printed and checks that notes.txt kept its content. Both checks are EXPECT, so the second one
// still runs when the output differs.
TEST_P(Faults, EndHonestly) {
  const FaultCase& c = GetParam();
  test::ScratchDir dir;
  // After C++ unescaping the file holds one group with the words \rtf1, \ansi, \b and \par around
  // the text Hello; kDoc is its conversion.
  test::write_file(dir.file("in.rtf"), "{\\rtf1\\ansi \\b Hello\\par\n}");
  // The victim file: many rows name it as input and, by another path, a link or a redirection, as
  // output too.
  test::write_file(dir.file("notes.txt"), "my notes\n");
  // The exit status of the shell is not looked at here; a status is checked only where the script
  // prints it.
  EXPECT_EQ(test::run_shell(dir.path, c.script).out, c.expected);
  // This holds for every row, including those that never touch the file. A script that expects its
  // input to grow must therefore work on a copy, as the row that appends messages to log.txt does.
  EXPECT_EQ(test::read_file(dir.file("notes.txt")), "my notes\n") << "the input is never emptied";
}

// Has to follow the program's command directly, since $? is the status of the last command run.
// The leading semicolon ends that command, and the closing line end lets a row add another
// command, such as cat, straight after it.
const std::string kStatus = "; echo \"status $?\"\n";
// In the row that writes to /dev/stdout this is joined to "Invalid filename", which is expected
// without a line end of its own. Some rows spell the message out instead, so a new wording must be
// changed there as well.
const std::string kReadIn = "in.rtf opened for reading as a rtf file.\n";
const std::string kReadNotes = "notes.txt opened for reading as a txt file.\n";
// Makes the system calls named after -e fail on the files named after -P only.
// The leak checker of a sanitized build cannot run under a tracer.
const std::string kStrace = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -qqq -o /dev/null ";
// Runs the rest of the line with standard input or output non-blocking.
std::string nonblocking(const char* stream) {
  // Reads the descriptor's flags and adds O_NONBLOCK, so the others are kept, then replaces perl
  // by the command that follows. The flag belongs to the open file and survives exec. The argument
  // is a Perl handle name, STDIN or STDOUT, and the closing blank separates the command. A failed
  // step dies, so the row fails instead of testing a blocking stream.
  return std::string("perl -MFcntl -e 'fcntl(") + stream + ", F_SETFL, fcntl(" + stream +
         ", F_GETFL, 0) | O_NONBLOCK) or die; exec @ARGV or die' ";
}
// A plain-text document of 600 000 bytes, larger than the buffers.
const std::string kBigText = "head -c 600000 /dev/zero | tr '\\0' a > big.txt\n";

// The large input is limited by ulimit and timeout, so a run that reads its own output ends
// instead of filling the disk. In the non-blocking rows a sleep of 0.3 seconds leaves the pipe
// full or empty for a while: 600 000 bytes do not fit a pipe of the usual 64 KiB, and the dry one
// gets 1000 bytes, a pause, then the other 599 000 from byte 1001 on. Their checksums must equal
// those of a plain run. The strace rows fail just the first call or two, so a repeated call
// succeeds.
INSTANTIATE_TEST_SUITE_P(
    Run, Faults,
    ::testing::Values(
        FaultCase{"full_disk_as_output_file", "\"$QUIB\" in.rtf -o /dev/full" + kStatus,
                  kBanner + "Invalid filenamein.rtf opened for reading as a rtf file.\n"
                            "/dev/full opened for writing as a html htm file.\nstatus 255\n"},
        FaultCase{"full_disk_as_standard_output", "\"$QUIB\" in.rtf > /dev/full" + kStatus, "status 255\n"},
        FaultCase{
            "folder_as_input", "mkdir d.rtf; \"$QUIB\" d.rtf" + kStatus,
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
                  "status 255\n"},
        // Standard output is the input: refused before anything reaches it.
        FaultCase{"stdout_appends_to_the_input",
                  "\"$QUIB\" -Ft -Ot notes.txt >> notes.txt 2> err" + kStatus + "cat err",
                  "status 1\nquibw32: notes.txt: input file is output file\n"},
        FaultCase{"stdout_opens_the_input_for_writing",
                  "\"$QUIB\" notes.txt 1<> notes.txt 2> err" + kStatus + "cat err",
                  "status 1\nquibw32: notes.txt: input file is output file\n"},
        FaultCase{"stdin_and_stdout_are_the_same_file",
                  "\"$QUIB\" -Ft < notes.txt >> notes.txt 2> err" + kStatus + "cat err",
                  "status 1\nquibw32: stdin: input file is output file\n"},
        FaultCase{"output_names_stdout_that_is_the_input",
                  "\"$QUIB\" notes.txt -o /dev/stdout >> notes.txt 2> err" + kStatus + "cat err",
                  "status 1\nquibw32: notes.txt: input file is output file\n"},
        FaultCase{"stdout_is_a_large_input_that_would_grow_without_end",
                  kBigText +
                      "cp big.txt big.orig\n(ulimit -f 8192; timeout 20 \"$QUIB\" -Ft -Ot big.txt >> big.txt 2> err)" +
                      kStatus + "cmp big.txt big.orig && cat err",
                  "status 1\nquibw32: big.txt: input file is output file\n"},
        FaultCase{"stdout_is_the_input_with_the_document_elsewhere",
                  "cp notes.txt log.txt; \"$QUIB\" log.txt -o out.html >> log.txt" + kStatus + "cat out.html log.txt",
                  "status 0\n<html>\nmy notes<br>\n</html>\nmy notes\n" + kBanner +
                      "log.txt opened for reading as a txt file.\nout.html opened for writing as a html htm file.\n"},
        // The output is what standard output writes already: the document goes
        // there after the messages, and nothing is emptied.
        FaultCase{"output_is_the_file_of_stdout", "\"$QUIB\" in.rtf -o out.html > out.html" + kStatus + "cat out.html",
                  "status 0\n" + kBanner + kReadIn + "out.html opened for writing as a html htm file.\n" + kDoc},
        FaultCase{"output_is_the_file_stdout_appends_to",
                  "echo old > log.html; \"$QUIB\" in.rtf -o log.html >> log.html" + kStatus + "cat log.html",
                  "status 0\nold\n" + kBanner + kReadIn + "log.html opened for writing as a html htm file.\n" + kDoc},
        FaultCase{
            "output_is_the_pipe_of_stdout", "\"$QUIB\" in.rtf -o /dev/stdout | cat",
            kBanner + "Invalid filename" + kReadIn + "/dev/stdout opened for writing as a html htm file.\n" + kDoc},
        FaultCase{"output_is_closed_stdout", "\"$QUIB\" in.rtf -o /dev/null >&-" + kStatus, "status 0\n"},
        // Outputs that cannot be opened are left as they were.
        FaultCase{
            "output_that_is_the_input_cannot_be_looked_at",
            kStrace + "-P notes.txt -e inject=fstat,newfstatat:error=EIO \"$QUIB\" notes.txt -oh notes.txt" + kStatus,
            kBanner + kReadNotes + "Could not open notes.txt\nstatus 1\n"},
        FaultCase{"output_that_cannot_be_looked_at_is_not_changed",
                  "echo keep > keep.html\n" + kStrace +
                      "-P keep.html -e inject=fstat,newfstatat:error=EIO \"$QUIB\" in.rtf "
                      "-o keep.html" +
                      kStatus + "cat keep.html",
                  kBanner + kReadIn + "Could not open keep.html\nstatus 1\nkeep\n"},
        FaultCase{"output_without_a_stream_is_not_emptied",
                  "echo keep > keep.html\n" + kStrace +
                      "-P keep.html -e inject=fcntl:error=EMFILE \"$QUIB\" in.rtf "
                      "-o keep.html" +
                      kStatus + "cat keep.html",
                  kBanner + kReadIn + "Could not open keep.html\nstatus 1\nkeep\n"},
        // The usage text is the output of its run.
        FaultCase{"usage_to_a_full_disk", "\"$QUIB\" '-?' > /dev/full" + kStatus, "status 255\n"},
        FaultCase{"usage_to_closed_stdout", "\"$QUIB\" '-?' >&-" + kStatus, "status 255\n"},
        // Interrupted and non-blocking reads and writes are made again.
        FaultCase{"interrupted_file_reads_and_writes",
                  kStrace +
                      "-P in.rtf -P out.html -e inject=read,write:error=EINTR:when=1 \"$QUIB\" in.rtf -o out.html" +
                      kStatus + "cat out.html",
                  kBanner + kReadIn + "out.html opened for writing as a html htm file.\nstatus 0\n" + kDoc},
        FaultCase{"interrupted_standard_streams",
                  kStrace +
                      "-P in.rtf -P out.html -e inject=read,write:error=EINTR:when=1..2 \"$QUIB\" < in.rtf > out.html" +
                      kStatus + "cat out.html",
                  "status 0\n" + kBanner + kDoc},
        FaultCase{
            "standard_streams_that_would_block",
            kStrace +
                "-P in.rtf -P out.html -e inject=read,write:error=EAGAIN:when=1..2 \"$QUIB\" < in.rtf > out.html" +
                kStatus + "cat out.html",
            "status 0\n" + kBanner + kDoc},
        FaultCase{"nonblocking_stdout_pipe_that_fills_takes_short_writes",
                  kBigText + "\"$QUIB\" -Ft -Ot big.txt | cksum > want\n(" + nonblocking("STDOUT") +
                      "\"$QUIB\" -Ft -Ot big.txt; echo \"status $?\" > st) | "
                      "(sleep 0.3; cksum) > got\ncat st; cmp want got && echo same\n",
                  "status 0\nsame\n"},
        FaultCase{"nonblocking_stdin_pipe_that_runs_dry",
                  kBigText +
                      "\"$QUIB\" -Ft -Ot < big.txt | cksum > want\n"
                      "(head -c 1000 big.txt; sleep 0.3; tail -c +1001 big.txt) | (" +
                      nonblocking("STDIN") +
                      "\"$QUIB\" -Ft -Ot; echo \"status $?\" > st) | cksum > got\ncat st; cmp want got && echo same\n",
                  "status 0\nsame\n"}),
    test::CaseName());

}  // namespace
}  // namespace quib
