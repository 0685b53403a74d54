// SPDX-License-Identifier: MIT
// quib, the program for many files, run as the real program in a scratch
// folder. Each row is a shell script with the program in $B (and quibw32 in
// $QUIB); what it prints is compared whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "test_support.h"

namespace quib {
namespace {

// Runs the quib program through a shell and holds what comes out on standard output against a
// fixed text. The parameterised test Batch takes its rows from three tables, Options, Guards and
// OutDir: for a row it writes kFixtures into a new scratch folder, puts a prelude of shell
// variables and helpers ahead of the row's script, and runs both as one script. Two further tests,
// BatchSignals and BatchCorpus, bring longer scripts that make their own inputs and do their own
// comparing. html() puts the frame of the exact mode around a body, so that expected HTML is
// spelled out by its body alone.
std::string html(const std::string& body) { return "<html>\n" + body + "</html>\n"; }

// Files in the scratch folder before every run.
const std::map<std::string, std::string> kFixtures = {
    {"a.rtf", "{\\rtf1 \\b Hi\\par\n}"},
    {"b.html", "<i>y"},
    {"c.txt", "z\n"},
    {"big.rtf", "{\\fs24 big}"},
    {"notes/one.rtf", "{\\i one}"},
    {"notes/sub/two.htm", "<b>two"},
    {"notes/sub/deeper/three", "three\n"},
    // the extension rules, in any case, and the first bytes where the name
    // says nothing
    {"kinds/upper.RTF", "{\\b u}"},
    {"kinds/page.XHTML", "<i>p"},
    {"kinds/notes.Text", "t<b>"},
    {"kinds/named.htm.doc", "{\\rtf1 \\i r}"},
    {"kinds/bom", "\xEF\xBB\xBF \r\n<b>h"},
    {"kinds/blank_rtf", "\n {\\rtf1 \\b b}"},
    {"kinds/short", "{\\rt"},
    {"kinds/other.dat", "x<y"},
    {"kinds/empty", ""},
};

// What a.rtf becomes as HTML in the exact mode: the bold word of the fixture opens a b tag, its
// \par turns into a br tag and a line feed, and the b tag is still open when the frame closes.
// With the frame that makes 7 + 10 + 8 = 25 bytes. Rows of Options and OutDir share it, so a
// change to the a.rtf fixture has to be carried over here.
const std::string kA = html("<b>Hi<br>\n");
// What b.html becomes as HTML in the exact mode. The fixture has no html tag and no line end: the
// writer supplies the frame, and the closing html tag follows the y directly, without a line feed
// before it. In the row where links stand at the output names of a.rtf and c.txt, this text shows
// that b.html between them was still converted.
const std::string kB = html("<i>y");
// What c.txt becomes as HTML in the exact mode: the line feed after z turns into a br tag followed
// by a line feed. The same rule gives the row that pipes in a line holding x its expected body of
// x, br and line feed.
const std::string kC = html("z<br>\n");

// One row of the tables below. The rows fill it by position, name, script, expected, and the last
// two have the same type, so the compiler takes them in the wrong order without a word. Both are
// built from string literals, which end at the first NUL: a row that needs a NUL byte in a file
// lets the shell's printf write it, as the WebP and TIFF rows do.
struct BatchCase {
  // Tells the row apart in a failure report, where PrintTo writes it first. The names keep to
  // letters and underscores, which GoogleTest takes in the name of a parameterised test, and none
  // occurs twice within a table. It is a bare pointer, so it has to point at something that
  // outlives the run, as the string literals here do.
  const char* name;
  // Paths in it are relative to the scratch folder. It can use $B, $NO_TMPFILE, q and as_user from
  // the prelude. A call of $B runs the faithful mode unless the row gives --exact, and runs
  // without limits; q adds --exact, a bound on file size and a time limit. It may change or remove
  // fixtures freely, since the next row gets new ones.
  std::string script;    // runs after the fixtures are written
  // Byte for byte, line ends included. Output without a line feed at its end runs into what is
  // printed next: b.html as text in the exact mode is the single byte y, so with the status line
  // after it the row expects "ystatus 0" on one line. Messages on standard error count only where
  // the script brings them in, with 2>&1 or by sending them to the file err and printing that.
  std::string expected;  // what the script prints
};

// GoogleTest finds this by argument-dependent lookup when it describes a failing row, so it has to
// stay in the namespace of BatchCase. Without it the report would show the struct as a dump of its
// raw bytes. The script is written with its real line breaks and can be read as shell text; the
// expected output is left out because the failed comparison shows it already.
void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name << ":\n" << c.script; }

// Holds no state of its own: the folder and the prelude are locals of the test body, so no row
// depends on one that ran before it. The three tables instantiate this one class, and their
// prefixes, Options, Guards and OutDir, begin the full test names, by which a filter can pick out
// one table.
class Batch : public ::testing::TestWithParam<BatchCase> {};

// The one body behind the rows of the three tables. The paths of the program and of the shim come
// in as macros that must expand to string literals, since they are joined with the literals around
// them at compile time. In the prelude, q sets its limit inside a subshell, so the limit ends with
// that call and does not reach the rest of the script. A run that goes past the 20 seconds is
// ended by timeout, which then returns 124: the row prints "status 124" where it expects another
// number, and fails instead of hanging.
TEST_P(Batch, Runs) {
  // The row is only read. The prelude is put in front of a copy of its script further down, so a
  // failure report shows the script as the table has it, without the helpers.
  const BatchCase& c = GetParam();
  // Made inside the test, not shared between rows, because scripts spoil their inputs: one takes
  // the read permission from big.rtf, another overwrites a.rtf with 2000 lines, others put links
  // and old files where outputs go.
  test::ScratchDir dir;
  // The map hands out its entries sorted by name, but nothing rests on that order, since each file
  // gets its own parent folders first. Rows that convert a whole folder, such as notes or kinds,
  // take in whatever is listed under it, so a fixture added there also changes the file lists
  // those rows expect.
  for (const auto& [name, bytes] : kFixtures) {
    // Makes the missing folders on the way, for notes/sub/deeper/three the folders notes,
    // notes/sub and notes/sub/deeper. For a plain name such as a.rtf the parent is the scratch
    // folder itself, and a folder that exists already is no error. A real failure throws, which
    // GoogleTest reports as a failed test before any script runs.
    std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
    // The sizes of these files matter as well as their content: the summary lines that rows expect
    // give a total in bytes. Lengthening a.rtf by one byte changes the total in several rows.
    test::write_file(dir.file(name), bytes);
  }
  // Root reads every file whatever its mode; the runs that need a file it
  // cannot read drop the capabilities that let it.
  std::string prelude = "B='" QUIB_BATCH_EXE
                        "'\n"
                        "NO_TMPFILE='" QUIB_NO_TMPFILE
                        "'\n"
                        // the shim goes ahead of a sanitizer's runtime
                        "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"\n"
                        // every run bounded in size and time, so that a runaway fails, and
                        // in the exact mode, whose bytes the rows expect
                        "q() { (ulimit -f 4096; timeout 20 \"$B\" --exact \"$@\"); }\n"
                        "as_user() { if [ \"$(id -u)\" = 0 ]; then setpriv"
                        " --inh-caps=-dac_override,-dac_read_search"
                        " --bounding-set=-dac_override,-dac_read_search \"$@\"; else \"$@\"; fi; }\n";
  // The prelude ends with a line feed, so the script starts on a line of its own with the helpers
  // already defined. Only the captured output is compared here; the exit status of the shell is
  // not looked at. That is why a row that cares about the status of a run has to print it, with
  // kStatus or an echo of its own.
  EXPECT_EQ(test::run_shell(dir.path, prelude + c.script).out, c.expected);
}

// Added right after a command, on the same line, so that $? is still the status of that command.
// It starts with a semicolon, so text ending in a line feed must not come before it: the shell
// takes a line that begins with a semicolon as a syntax error. It ends the line itself, and the
// next piece of script can follow directly. After a list of commands it tells the status of the
// last one, after a pipeline that of the pipeline's last program. The rows expect 0 for success, 1
// for an input or output that failed and 2 for a usage error.
const std::string kStatus = "; echo \"status $?\"\n";
// The summary line with its time taken out.
const std::string kSummary = "sed 's/ in [0-9.]* s$/ in T s/' err\n";

// The totals in the summaries are the sizes of the converted inputs. In out_dir_names, a.rtf has
// 18 bytes, b.html 4, c.txt 2 and notes/one.rtf 8, together 32 B; in
// missing_unreadable_and_folders, 18 + 4 and twice 6 from notes/sub give 34 B, the failed inputs
// adding nothing. That row also fixes the order of messages: missing.rtf and locked are told
// before big.rtf, although big.rtf comes before locked on the command line, and -j 1 keeps the
// order steady. Status 137 in the killed run is 128 + 9, the shell's number for a process ended by
// SIGKILL.
INSTANTIATE_TEST_SUITE_P(
    Options, Batch,
    ::testing::Values(
        // standard input and output
        BatchCase{"no_input_is_a_filter", "\"$B\" --exact < a.rtf 2>err" + kStatus + "cat err", kA + "status 0\n"},
        BatchCase{"dash_with_formats", "\"$B\" --exact -f html -t text - < b.html" + kStatus, "ystatus 0\n"},
        BatchCase{"one_file_to_standard_output", "\"$B\" --exact --to=rtf a.rtf" + kStatus,
                  "{\\rtf1\\ansi \\b Hi\\par\n}status 0\n"},
        BatchCase{"output_file", "\"$B\" --exact -t text -o out.txt b.html" + kStatus + "cat out.txt", "status 0\ny"},
        BatchCase{"output_dash", "\"$B\" --exact --output - c.txt" + kStatus, kC + "status 0\n"},
        BatchCase{"font_sizes",
                  "\"$B\" --exact -s big.rtf; \"$B\" --exact --font-sizes big.rtf; \"$B\" --exact big.rtf",
                  html("<font size=3>big") + html("<font size=3>big") + html("big")},
        BatchCase{"from_wins_over_extension", "\"$B\" --exact --from text a.rtf" + kStatus,
                  html("{\\rtf1 \\b Hi\\par<br>\n}") + "status 0\n"},
        BatchCase{"version", "\"$B\" --exact --version" + kStatus, "quib 2.0\nstatus 0\n"},
        BatchCase{
            "help",
            "\"$B\" --exact -h | grep -c -e --out-dir -e --jobs -e --progress; \"$B\" --exact --help > /dev/null" +
                kStatus,
            "4\nstatus 0\n"},

        // the faithful mode, the default, and its options
        BatchCase{"faithful_by_default", "\"$B\" -t text a.rtf; \"$B\" -t html --fragment b.html" + kStatus,
                  "Hi\n<p><i>y</i></p>\nstatus 0\n"},
        // RTF: the code pages its bytes were decoded in, the fonts' too, each
        // once, in the order of first use (none for ASCII text).
        BatchCase{
            "verbose_tells_the_charset",
            "printf 'caf\\351\\n' > l.txt; \"$B\" -v -t text --charset WINDOWS-1252 l.txt 2>err" + kStatus +
                "cat err; \"$B\" -v --exact -t text c.txt\n"
                "printf '%s' '{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 A;}{\\f1\\fcharset204 B;}{\\f2\\fcharset238 "
                "C;}}\\f1 \\'\\''e0\\f0 caf\\'\\''e9 \\f2 x\\f1\\'\\''e1\\f0\\'\\''e8}' > f.rtf\n"
                "\"$B\" -v -j 1 -t text f.rtf a.rtf -d out 2>&1 | grep read",
            "caf\xC3\xA9\nstatus 0\nquib: l.txt: read as windows-1252 (given)\nz\n"
            "quib: f.rtf: read as windows-1252 (declared); decoded in code pages 1251, 1252\n"
            "quib: a.rtf: read as windows-1252 (default)\n"},
        BatchCase{"wrap", "printf 'aaa bbb ccc\\n' | \"$B\" -f text -t text --wrap 7; \"$B\" -t text --wrap 0 c.txt",
                  "aaa bbb\nccc\nz\n"},
        BatchCase{"unknown_charset_is_a_usage_error", "\"$B\" --charset no-such c.txt 2>err" + kStatus + "cat err",
                  "status 2\nquib: --charset: no charset is named no-such\nTry 'quib --help' for more "
                  "information.\n"},

        // many files
        BatchCase{"out_dir_names",
                  "\"$B\" --exact -d out -t text a.rtf b.html c.txt notes/one.rtf 2>err" + kStatus +
                      "for f in $(find out | sort); do echo \"$f\"; done; cat out/a.txt out/b.txt\n" + kSummary,
                  "status 0\nout\nout/a.txt\nout/b.txt\nout/c.txt\nout/one.txt\nHi\ny"
                  "quib: 4 converted, 0 failed, 32 B in T s\n"},
        BatchCase{"folder_tree_mirrored",
                  "\"$B\" --exact -q -j 2 --all -d out notes 2>err" + kStatus +
                      "for f in $(find out -type f | sort); do echo \"$f\"; cat \"$f\"; done; cat err",
                  "status 0\nout/one.html\n" + html("<i>one") + "out/sub/deeper/three.html\n" + html("three<br>\n") +
                      "out/sub/two.html\n" + html("<b>two")},
        BatchCase{"extension_and_first_bytes",
                  "\"$B\" --exact -q --all -t rtf -d out kinds" + kStatus +
                      "for f in $(ls out); do printf '%s %s\\n' \"$f\" \"$(cat out/$f)\"; done",
                  "status 0\n"
                  "blank_rtf.rtf {\\rtf1\\ansi  \\b b}\n"
                  "bom.rtf {\\rtf1\\ansi \xEF\xBB\xBF \\b h}\n"
                  "empty.rtf {\\rtf1\\ansi }\n"
                  "named.htm.rtf {\\rtf1\\ansi \\i r}\n"
                  "notes.rtf {\\rtf1\\ansi t<b>}\n"
                  "other.rtf {\\rtf1\\ansi x<y}\n"
                  "page.rtf {\\rtf1\\ansi \\i p}\n"
                  "short.rtf {\\rtf1\\ansi \\{\\\\rt}\n"
                  "upper.rtf {\\rtf1\\ansi \\b u}\n"},
        BatchCase{"output_folder_inside_the_input_folder_is_passed_over",
                  "\"$B\" --exact -q --all -d notes/out notes; \"$B\" --exact -q --all -d notes/out notes" + kStatus +
                      "find notes/out -type f | sort",
                  "status 0\nnotes/out/one.html\nnotes/out/sub/deeper/three.html\nnotes/out/sub/two.html\n"},
        BatchCase{
            "existing_outputs_are_replaced",
            "mkdir out; echo old > out/a.html; \"$B\" --exact -q -d out a.rtf" + kStatus + "cat out/a.html; ls -A out",
            "status 0\n" + kA + "a.html\n"},
        BatchCase{"new_outputs_follow_the_umask", "umask 027; \"$B\" --exact -q -d out a.rtf; stat -c %a out/a.html",
                  "640\n"},

        // usage errors
        BatchCase{"several_inputs_without_out_dir", "\"$B\" --exact a.rtf b.html 2>err" + kStatus + "cat err",
                  "status 2\nquib: several inputs need an output folder (-d DIR)\n"
                  "Try 'quib --help' for more information.\n"},
        BatchCase{
            "usage_errors",
            "for args in '--bogus a.rtf' '-t pdf a.rtf' '--from=doc a.rtf' '-j 0 a.rtf' '-j x a.rtf'"
            " '-o x.html -d out a.rtf' '-o x.html a.rtf b.html' '-d out - a.rtf' '-o'; do\n"
            "  \"$B\" --exact $args > out 2>err; echo \"$? $(wc -c < out) $(head -n 1 err)\"\ndone\ntest -e x.html || "
            "echo no x.html\n",
            "2 0 quib: The following argument was not expected: --bogus\n"
            "2 0 quib: --to: pdf not in {html,markdown,md,plain,rtf,text,txt}\n"
            "2 0 quib: --from: doc not in {html,markdown,md,plain,rtf,text,txt}\n"
            "2 0 quib: --jobs: Value 0 not in range 1 to 4096\n"
            "2 0 quib: --jobs: Value x not in range 1 to 4096\n"
            "2 0 quib: --output excludes --out-dir\n"
            "2 0 quib: several inputs need an output folder (-d DIR)\n"
            "2 0 quib: standard input has no name to give an output in -d DIR; use -o\n"
            "2 0 quib: --output: 1 required FILE missing\n"
            "no x.html\n"},

        // failures: the others are still converted
        BatchCase{"missing_unreadable_and_folders",
                  "chmod 000 big.rtf; mkdir locked; chmod 000 locked\n"
                  "as_user \"$B\" --exact -j 1 --all -d out a.rtf missing.rtf big.rtf locked notes/sub b.html 2>err" +
                      kStatus + "ls out; " + kSummary,
                  "status 1\na.html\nb.html\ndeeper\ntwo.html\n"
                  "quib: missing.rtf: No such file or directory\n"
                  "quib: locked: Permission denied\n"
                  "quib: big.rtf: Permission denied\n"
                  "quib: 4 converted, 3 failed, 34 B in T s\n"},
        BatchCase{"output_file_in_a_missing_folder",
                  "\"$B\" --exact -o nodir/x.html a.rtf 2>&1" + kStatus + "test -e nodir || echo no nodir",
                  "quib: nodir/x.html: No such file or directory\nstatus 1\nno nodir\n"},
        BatchCase{"folder_without_out_dir",
                  "\"$B\" --exact notes 2>err" + kStatus + "\"$B\" --exact -o x.html notes 2>>err" + kStatus +
                      "cat err; test -e x.html || echo no x.html",
                  "status 1\nstatus 1\n"
                  "quib: notes: a folder: to convert the documents in it, give an output folder (-d DIR)\n"
                  "quib: notes: a folder: to convert the documents in it, give an output folder (-d DIR)\n"
                  "no x.html\n"},
        BatchCase{"same_output_name_twice",
                  "echo '<b>A' > a.html; \"$B\" --exact -q -j 1 -d out notes/one.rtf a.rtf kinds/upper.RTF a.rtf "
                  "a.html 2>err" +
                      kStatus + "ls out; cat out/a.html err",
                  "status 1\na.html\none.html\nupper.html\n" + kA +
                      "quib: a.rtf: its output out/a.html is already the output of a.rtf\n"
                      "quib: a.html: its output out/a.html is already the output of a.rtf\n"},
        BatchCase{"output_that_is_an_input_is_refused",
                  "ln a.rtf hard.html; ln -s c.txt soft.html; echo '<b>C' > c.html\n"
                  "for run in '-t rtf -d . a.rtf' '-o a.rtf a.rtf' '-o hard.html a.rtf' '-o soft.html c.txt'"
                  " '-d . -t text c.txt b.html' '-j 1 -d . c.txt c.html'; do \"$B\" --exact -q $run 2>&1; echo "
                  "\"status $?\"; done\n"
                  "\"$B\" --exact -o c.txt < c.txt 2>&1" +
                      kStatus + "cat a.rtf c.txt c.html; ls b.txt",
                  "quib: a.rtf: input file is output file\nstatus 1\n"
                  "quib: a.rtf: input file is output file\nstatus 1\n"
                  "quib: a.rtf: input file is output file\nstatus 1\n"
                  "quib: c.txt: input file is output file\nstatus 1\n"
                  "quib: c.txt: input file is output file\nstatus 1\n"
                  "quib: c.html: its output ./c.html is already the output of c.txt\n"
                  "quib: c.txt: its output ./c.html is one of the inputs\nstatus 1\n"
                  "quib: standard input: input file is output file\nstatus 1\n"
                  "{\\rtf1 \\b Hi\\par\n}z\n<b>C\nb.txt\n"},
        BatchCase{"file_too_large_keeps_the_old_output",
                  "mkdir out; echo keep > out/a.html; awk 'BEGIN { for (i = 0; i < 2000; i++) print \"{\\\\b word}\" }'"
                  " > a.rtf\n(ulimit -f 8; \"$B\" --exact -q -j 1 -d out a.rtf b.html 2>err" +
                      kStatus +
                      ")\n"
                      "cat out/a.html err; ls -A out",
                  "status 1\nkeep\nquib: out/a.html: File too large\na.html\nb.html\n"},
        BatchCase{"killed_run_leaves_no_part_of_an_output",
                  "mkfifo slow.rtf; \"$B\" --exact -q -d out slow.rtf & pid=$!\n"
                  "exec 3> slow.rtf; printf '{\\\\b part' >&3\n"
                  "while [ ! -d out ]; do sleep 0.05; done; sleep 0.2; kill -9 $pid; wait $pid\n"
                  "echo \"status $?\"; ls -A out",
                  "status 137\n"},
        BatchCase{"closed_standard_error_lands_in_no_output",
                  "(cat a.rtf; sleep 0.3) | \"$B\" --exact --progress -o out.html 2>&-" + kStatus + "cat out.html",
                  "status 0\n" + kA},
        BatchCase{"read_error_leaves_no_output",
                  "mkdir out; echo keep > out/mem.html; \"$B\" --exact -q -j 1 -d out /proc/self/mem a.rtf 2>err" +
                      kStatus + "cat out/mem.html err; ls -A out",
                  "status 1\nkeep\nquib: /proc/self/mem: Input/output error\na.html\nmem.html\n"},
        BatchCase{"full_device",
                  "\"$B\" --exact a.rtf > /dev/full 2>err" + kStatus + "\"$B\" --exact -o /dev/full a.rtf 2>>err" +
                      kStatus + "cat err; test -c /dev/full && echo still a device",
                  "status 1\nstatus 1\nquib: standard output: No space left on device\n"
                  "quib: /dev/full: No space left on device\nstill a device\n"},

        // the progress bar
        BatchCase{"progress_bar_on_a_terminal",
                  "python3 - \"$B\" --exact -d out a.rtf b.html c.txt <<'EOF'\n"
                  "import os, pty, re, sys\n"
                  "pid, fd = pty.fork()\n"
                  "if pid == 0:\n"
                  "    os.execv(sys.argv[1], sys.argv[1:])\n"
                  "data = b''\n"
                  "while True:\n"
                  "    try:\n"
                  "        chunk = os.read(fd, 4096)\n"
                  "    except OSError:\n"
                  "        break\n"
                  "    if not chunk:\n"
                  "        break\n"
                  "    data += chunk\n"
                  "os.waitpid(pid, 0)\n"
                  "text = data.decode()\n"
                  "print('drawn' if re.search(r'\\r3/3 files \\[#+\\]  24 B  [0-9.]+ [KMG]?i?B/s  ', text) else text)\n"
                  "print('cleared' if re.search(r'\\r +\\rquib: 3 converted, 0 failed, 24 B in [0-9.]+ s\\r\\n$', "
                  "text) else text)\n"
                  "EOF\n",
                  "drawn\ncleared\n"},
        BatchCase{"no_progress_bar_into_a_file",
                  "\"$B\" --exact -d out a.rtf b.html c.txt 2>err; " + kSummary +
                      "\"$B\" --exact --progress -d out a.rtf b.html 2>err; grep -c '2/2 files' err; "
                      "\"$B\" --exact -q --progress -d out a.rtf b.html 2>err; wc -c < err; "
                      "\"$B\" --exact --progress a.rtf 2>err >/dev/null; grep -c '1/1 files' err\n",
                  "quib: 3 converted, 0 failed, 24 B in T s\n1\n0\n1\n"}),
    test::CaseName());

// A folder of the kinds of files a folder of documents holds besides them.
const std::string kSite =
    "mkdir -p site/_files site/.git site/sub\n"
    "printf '<b>i' > site/index.html; printf 'png' > site/_files/logo.png; printf 'p{}' > site/style.css\n"
    "printf 'x()' > site/app.js; printf 'ds' > site/.DS_Store; printf 'db' > site/Thumbs.db\n"
    "printf '{\\\\b L}' > 'site/~$letter.rtf'; printf '{\\\\b L}' > site/letter.rtf; printf 'g' > "
    "site/.git/config.txt\n"
    "printf 'n' > site/sub/notes.txt; printf '{\\\\i d}' > site/sub/draft.rtf\n";

// The guards of a run: its input, the formats its names tell, what a folder
// contributes, where its outputs go, and what it reports when its own output
// cannot be written. Each row shows the status, the messages and the files
// afterwards.
INSTANTIATE_TEST_SUITE_P(
    Guards, Batch,
    ::testing::Values(
        BatchCase{"standard_output_on_the_input_is_refused",
                  "q -f text -t text c.txt >> c.txt 2>err" + kStatus + "q -t html c.txt 1<> c.txt 2>>err" + kStatus +
                      "q -t html < c.txt >> c.txt 2>>err" + kStatus + "q -o /dev/stdout c.txt >> c.txt 2>>err" +
                      kStatus + "cat err c.txt; echo x | q -f text | cat; q -f text < /dev/null > /dev/null" + kStatus +
                      "q -f text -o /dev/null < /dev/null" + kStatus,
                  "status 1\nstatus 1\nstatus 1\nstatus 1\n"
                  "quib: c.txt: input file is output file\nquib: c.txt: input file is output file\n"
                  "quib: standard input: input file is output file\nquib: c.txt: input file is output file\nz\n" +
                      html("x<br>\n") + "status 0\nstatus 0\n"},
        BatchCase{"the_refused_input_alone_fails",
                  "mkdir out; ln c.txt out/c.html; q -j 1 -d out a.rtf c.txt 2>err" + kStatus +
                      "ls out; cat out/c.html; " + kSummary,
                  "status 1\na.html\nc.html\nz\nquib: c.txt: input file is output file\n"
                  "quib: 1 converted, 1 failed, 18 B in T s\n"},
        // Markdown is written by the faithful mode and read by none: an input
        // named so fails alone, a folder's such files are passed over.
        BatchCase{"markdown_is_written_not_read",
                  "\"$B\" b.html -o x.md; cat x.md; \"$B\" -t md a.rtf; \"$B\" -t markdown --exact a.rtf 2>err" +
                      kStatus + "\"$B\" -f md a.rtf 2>>err" + kStatus +
                      "printf '# h' > n.md; \"$B\" -t html n.md 2>>err" + kStatus +
                      "mkdir d; cp n.md c.txt d; \"$B\" -q -d out d 2>>err" + kStatus + "ls out; cat err",
                  "*y*\n**Hi**\nstatus 2\nstatus 2\nstatus 1\nstatus 0\nc.html\n"
                  "quib: -t markdown: the exact mode writes RTF, HTML and text, not Markdown\n"
                  "Try 'quib --help' for more information.\n"
                  "quib: -f md: Markdown is written, not read: read a Markdown file as text (-f text)\n"
                  "Try 'quib --help' for more information.\n"
                  "quib: n.md: Markdown is written, not read: read a Markdown file as text (-f text)\n"},
        BatchCase{"output_name_tells_the_format",
                  "q a.rtf -o x.txt; q a.rtf -o x.RTF; q b.html -o x.xhtml; q -t html a.rtf -o y.txt; "
                  "q a.rtf -o z.doc" +
                      kStatus +
                      "for f in x.txt x.RTF x.xhtml y.txt z.doc; do printf '%s: %s\\n' $f \"$(cat $f)\"; done\n"
                      "q -t plain b.html; q -t txt b.html; q -f plain -t rtf c.txt\n",
                  "status 0\nx.txt: Hi\nx.RTF: {\\rtf1\\ansi \\b Hi\\par\n}\nx.xhtml: <html>\n<i>y</html>\n"
                  "y.txt: <html>\n<b>Hi<br>\n</html>\nz.doc: <html>\n<b>Hi<br>\n</html>\nyy{\\rtf1\\ansi z\\par\n}"},
        BatchCase{"folders_give_documents_only",
                  kSite + "q -v -d out site 2>err" + kStatus + "find out -type f | sort; " + kSummary,
                  "status 0\nout/index.html\nout/letter.html\nout/sub/draft.html\nout/sub/notes.html\n"
                  "quib: site/.DS_Store: skipped\nquib: site/.git/: skipped\nquib: site/Thumbs.db: skipped\n"
                  "quib: site/_files/logo.png: skipped\nquib: site/app.js: skipped\nquib: site/style.css: skipped\n"
                  "quib: site/~$letter.rtf: skipped\n"
                  "quib: 4 converted, 0 failed, 7 skipped, 17 B in T s\n"},
        BatchCase{"all_include_exclude_and_named_files",
                  kSite +
                      "q -q --all -d all site; find all -type f | sort\n"
                      "q -q --include '*.rtf' --exclude 'sub/*' -d some site; find some -type f | sort\n"
                      "q -q --all --exclude '*.js' --exclude '_files/*' --include '*s*' -d glob site; "
                      "find glob -type f | sort\n"
                      "q -q -t text -d named site/.DS_Store 'site/~$letter.rtf' site/.git; find named -type f | sort; "
                      "cat 'named/~$letter.txt'",
                  "all/Thumbs.html\nall/_files/logo.html\nall/app.html\nall/index.html\nall/letter.html\n"
                  "all/style.html\nall/sub/draft.html\nall/sub/notes.html\n"
                  "some/letter.html\n"
                  "glob/Thumbs.html\nglob/style.html\nglob/sub/draft.html\nglob/sub/notes.html\n"
                  "named/.DS_Store.txt\nnamed/config.txt\nnamed/~$letter.txt\nL"},
        BatchCase{"out_dir_through_a_link_and_dot_dot",
                  "mkdir -p real/deep; ln -s real/deep L; cp a.rtf real/deep/a.rtf\n"
                  "q -q -d L/../target b.html" +
                      kStatus +
                      "ls real/target; test -e target || echo no ./target\n"
                      "q -q -d L/../target real; q -q -d L/../target real" +
                      kStatus + "find real/target | sort",
                  "status 0\nb.html\nno ./target\nstatus 0\nreal/target\nreal/target/b.html\nreal/target/deep\n"
                  "real/target/deep/a.html\n"},
        BatchCase{"help_and_version_that_cannot_be_written",
                  "q --help > /dev/full 2>err" + kStatus + "q --version >&- 2>>err" + kStatus +
                      "q --version > /dev/full 2>>err" + kStatus + "cat err",
                  "status 1\nstatus 1\nstatus 1\nquib: standard output: No space left on device\n"
                  "quib: standard output: Bad file descriptor\nquib: standard output: No space left on device\n"},
        BatchCase{"closed_standard_output_named_by_its_path",
                  "for o in /dev/stdout /dev/fd/1 /proc/self/fd/1; do echo x | q -q -f text -o $o >&- 2>>err; "
                  "echo \"status $?\"; done; echo x | q -q -f text - >&- 2>>err" +
                      kStatus + "echo x | \"$QUIB\" -o /dev/stdout >&-" + kStatus + "cat err",
                  "status 1\nstatus 1\nstatus 1\nstatus 1\nstatus 1\nquib: /dev/stdout: Bad file descriptor\n"
                  "quib: /dev/fd/1: Bad file descriptor\nquib: /proc/self/fd/1: Bad file descriptor\n"
                  "quib: standard output: Bad file descriptor\n"},
        // By the first bytes, whatever the name says; -f converts them anyway,
        // and the exact mode reads every input as quibw32 does.
        BatchCase{
            "documents_of_other_formats_are_refused",
            "printf 'PK\\003\\004rest' > r.docx; printf '\\320\\317\\021\\340\\241\\261\\032\\341' > r.doc\n"
            "printf '%%PDF-1.7' > r.txt; printf '\\211PNG\\r\\n\\032\\n' > r.rtf; printf 'GIF89a' > r.html\n"
            "printf 'RIFF\\0\\0\\0\\0WEBPVP8' > r.webp; printf '\\377\\330\\377' > r.jpg; printf 'II*\\0' > r.tif\n"
            "for f in r.docx r.doc r.txt r.rtf r.html r.webp r.jpg r.tif; do \"$B\" -t text $f; echo \"status $?\"; "
            "done "
            "2>&1\n"
            "\"$B\" -t text < r.docx 2>&1" +
                kStatus + "\"$B\" -f text -t text r.docx" + kStatus + "\"$B\" --exact -t text r.docx" + kStatus +
                "printf 'PK and more\\n' | \"$B\" -t text" + kStatus,
            "quib: r.docx: not an RTF, HTML or text document (a ZIP archive, as office documents are); give -f "
            "to convert it anyway\nstatus 1\n"
            "quib: r.doc: not an RTF, HTML or text document (an OLE compound file, as older office documents "
            "are); give -f to convert it anyway\nstatus 1\n"
            "quib: r.txt: not an RTF, HTML or text document (a PDF document); give -f to convert it anyway\n"
            "status 1\n"
            "quib: r.rtf: not an RTF, HTML or text document (a PNG image); give -f to convert it anyway\n"
            "status 1\n"
            "quib: r.html: not an RTF, HTML or text document (a GIF image); give -f to convert it anyway\n"
            "status 1\n"
            "quib: r.webp: not an RTF, HTML or text document (a WebP image); give -f to convert it anyway\n"
            "status 1\n"
            "quib: r.jpg: not an RTF, HTML or text document (a JPEG image); give -f to convert it anyway\n"
            "status 1\n"
            "quib: r.tif: not an RTF, HTML or text document (a TIFF image); give -f to convert it anyway\n"
            "status 1\n"
            "quib: standard input: not an RTF, HTML or text document (a ZIP archive, as office documents "
            "are); give -f to convert it anyway\nstatus 1\n"
            "PKreststatus 0\nPK\003\004reststatus 0\nPK and more\nstatus 0\n"},
        // A group of the user's other than the one new files get (root may
        // give any).
        BatchCase{"replaced_outputs_keep_their_mode_and_group",
                  "g=$(id -G | tr ' ' '\\n' | grep -vx \"$(id -g)\" | head -n 1)\n"
                  "[ \"$(id -u)\" = 0 ] && g=${g:-1}; [ -n \"$g\" ] || echo 'the user is in one group alone'\n"
                  "mkdir out; echo old > out/a.html; chmod 640 out/a.html; chgrp \"$g\" out/a.html; umask 022\n"
                  "q -q -d out a.rtf b.html; stat -c '%n %a' out/a.html out/b.html\n"
                  "[ \"$(stat -c %g out/a.html)\" = \"$g\" ] && echo group kept\n"
                  "[ \"$(stat -c %g out/b.html)\" = \"$(id -g)\" ] && echo new group\n"
                  "LD_PRELOAD=\"$NO_TMPFILE\" q -q -d out a.rtf" +
                      kStatus +
                      "stat -c '%n %a' out/a.html; [ \"$(stat -c %g out/a.html)\" = \"$g\" ] && echo group kept\n"
                      "ls -A out",
                  "out/a.html 640\nout/b.html 644\ngroup kept\nnew group\nstatus 0\nout/a.html 640\ngroup kept\n"
                  "a.html\nb.html\n"}),
    test::CaseName());

// The output folder: nothing is written outside it, whatever links it
// holds; two outputs that are one file, and a folder that cannot be made,
// are told before anything is written.
INSTANTIATE_TEST_SUITE_P(
    OutDir, Batch,
    ::testing::Values(
        BatchCase{"link_at_an_output_name_is_not_followed",
                  "mkdir out; echo keep > secret.html; ln -s ../secret.html out/a.html; ln -s ../nowhere out/c.html\n"
                  "q -q -j 1 -d out a.rtf b.html c.txt 2>err" +
                      kStatus + "cat secret.html err; ls nowhere 2>/dev/null; ls out; cat out/b.html",
                  "status 1\nkeep\n"
                  "quib: a.rtf: its output out/a.html is a link, and no output is written through one in the output "
                  "folder: remove it\n"
                  "quib: c.txt: its output out/c.html is a link, and no output is written through one in the output "
                  "folder: remove it\n"
                  "a.html\nb.html\nc.html\n" +
                      kB},
        BatchCase{"folder_links_out_of_the_output_folder_are_refused",
                  "mkdir -p out elsewhere; ln -s ../elsewhere out/sub\n"
                  "q -q -j 1 --all -d out notes 2>err" +
                      kStatus + "cat err; find elsewhere out | sort",
                  "status 1\n"
                  "quib: notes/sub/deeper/three: its output out/sub/deeper/three.html would go through out/sub, a "
                  "link out of the output folder: remove the link or give another -d\n"
                  "quib: notes/sub/two.htm: its output out/sub/two.html would go through out/sub, a link out of the "
                  "output folder: remove the link or give another -d\n"
                  "elsewhere\nout\nout/one.html\nout/sub\n"},
        BatchCase{
            "folder_links_within_the_output_folder_are_taken",
            "mkdir -p out/real; ln -s real out/sub; q -q --all -d out notes" + kStatus + "find out -type f | sort",
            "status 0\nout/one.html\nout/real/deeper/three.html\nout/real/two.html\n"},
        BatchCase{"two_outputs_that_are_one_file",
                  "mkdir -p out/real pair/real pair/sub; ln -s real out/sub; echo '<b>R' > pair/real/two.htm; "
                  "echo '<b>S' > pair/sub/two.htm\n"
                  "echo old > out/a.html; ln out/a.html out/b.html\n"
                  "q -q -j 1 -d out a.rtf b.html pair 2>err" +
                      kStatus + "cat err out/a.html out/b.html out/real/two.html",
                  "status 1\n"
                  "quib: b.html: its output out/b.html is the file out/a.html, the output of a.rtf\n"
                  "quib: pair/sub/two.htm: its output out/sub/two.html is the file out/real/two.html, the output of "
                  "pair/real/two.htm\n" +
                      kA + "old\n" + html("<b>R")},
        BatchCase{
            "output_folder_that_cannot_be_made_stops_the_run",
            "echo x > file; q -d file/out a.rtf b.html c.txt 2>err" + kStatus + "q -d file a.rtf b.html 2>>err" +
                kStatus + "cat err; ls file/out 2>/dev/null",
            "status 1\nstatus 1\n"
            "quib: file/out: Not a directory: the output folder cannot be made or written in; give another "
            "with -d\n"
            "quib: file: Not a directory: the output folder cannot be made or written in; give another with -d\n"}),
    test::CaseName());

// Runs killed at random points, by each of the signals a user or the system
// sends, leave no file under a temporary name and no part of an output:
// every output there is is whole. Half the runs of each signal have no
// O_TMPFILE (named temporaries), the other half replace outputs that exist
// (link and rename).
TEST(BatchSignals, KilledRunsLeaveNoStrayFile) {
  // No fixtures are written here; the script fills the folder itself. Each line of its input has
  // 33 bytes, so 60000 lines make a file of about 2 MB, and the 13 copies about 26 MB. That gives
  // the program work to be in the middle of when the signal comes, between 0 and 150 ms after the
  // start: a draw of 7 becomes a sleep of 0.007.
  test::ScratchDir dir;
  // The raw string passes backslashes and quotes to the shell as they stand. The first,
  // undisturbed run fills ref, and later outputs are compared with it name by name, out/03.html
  // with ref/03.html; an output that is not there is no fault. The run number picks signal and
  // setting: run 5 has 5 % 4 = 1, TERM, and 5 / 4 % 2 = 1, so the shim is loaded and out removed
  // first; run 9 is TERM again, but 9 / 4 % 2 = 0 keeps out as it was. exec leaves timeout at
  // $pid, and timeout passes the signal on. A kill that finds the run already over is ignored.
  std::string script = "B='" QUIB_BATCH_EXE "'\nNO_TMPFILE='" QUIB_NO_TMPFILE
                       "'\n"
                       R"sh(
mkdir in
awk 'BEGIN { for (i = 0; i < 60000; i++) print "{\\b word} and {\\i more} text\\par" }' > in/00.rtf
for i in 01 02 03 04 05 06 07 08 09 10 11 12; do cp in/00.rtf in/$i.rtf; done
"$B" -q -d ref in || echo "reference run failed"
# Under the address sanitizer, no leak check at the end of a run: it stops
# every thread of the program, and a signal that comes meanwhile finds none
# to take it, so that the run never ends. (A run that ends is not what is
# tested; the other tests check for leaks.)
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:detect_leaks=0"
bad=0
for run in $(seq 1 24); do
  case $((run % 4)) in 0) sig=INT;; 1) sig=TERM;; 2) sig=HUP;; *) sig=QUIT;; esac
  if [ $((run / 4 % 2)) = 1 ]; then preload=$NO_TMPFILE; rm -rf out; else preload=; fi
  # A background job of sh starts with SIGINT ignored, which quib heeds.
  (ulimit -f 65536; ulimit -c 0; exec timeout -k 5 30 env --default-signal=INT LD_PRELOAD=$preload "$B" -q -j 3 -d out in) & pid=$!
  sleep "0.$(shuf -i 0-150 -n 1 | awk '{ printf "%03d", $1 }')"
  kill -s $sig $pid 2>/dev/null; wait $pid
  stray=$(find out -name '.quib-*' 2>/dev/null)
  [ -z "$stray" ] || { echo "run $run ($sig): left $stray"; bad=1; }
  for f in $(find out -type f 2>/dev/null); do
    cmp -s "$f" "ref/${f#out/}" || { echo "run $run ($sig): $f is not whole"; bad=1; }
  done
done
echo "bad $bad"
)sh";
  // The count line comes last, so a script that broke off early fails too, as nothing matches
  // then. A fault prints its own line before it, with the number of the run and the signal, and
  // these show up in the comparison. bad is set in the main shell, inside braces and a for loop
  // and not in a pipeline, so the value lasts until the echo.
  EXPECT_EQ(test::run_shell(dir.path, script).out, "bad 0\n");
}

}  // namespace
}  // namespace quib

namespace quib {
namespace {

// Every document of the examples and of the corpus, in every output format,
// and RTF with font sizes too: each output of one run of quib over the
// documents holds the bytes quibw32 writes for the same document alone.
TEST(BatchCorpus, WritesWhatQuibw32Writes) {
  // Starts empty as well: the script copies the documents in before it converts them, so the
  // outputs and the scratch files of the comparison stay out of the source folders.
  test::ScratchDir dir;
  // The samples share one stem, so they are copied under names that begin with their extension:
  // sample.rtf becomes rtf-sample.rtf, and its HTML does not collide with that of another sample.
  // In check.sh an entry such as t:text:txt splits into the letter for quibw32, the folder under
  // out and the extension. An RTF document is compared six times, three formats with and without
  // -s; an HTML or text document three times, without it. The quoted END keeps $1 and its like
  // unexpanded while check.sh is written, and $$ in the file name keeps checks that run side by
  // side apart.
  std::string script = "B='" QUIB_BATCH_EXE "'\nsrc='" QUIB_SOURCE_DIR "'\ncorpus='" QUIB_CORPUS_DIR
                       "'\n"
                       R"sh(
mkdir -p docs/examples
for f in "$src"/examples/sample.*; do cp "$f" "docs/examples/${f##*.}-${f##*/}"; done
if [ -d "$corpus" ]; then cp -r "$corpus" docs/corpus; fi
for to in rtf html text; do
  "$B" --exact -q -t $to -d out/$to docs || echo "quib failed"
  "$B" --exact -q -s -t $to -d out/$to-s docs || echo "quib failed"
done
# quibw32 on each document, as many at once as there are cores
cat > check.sh <<'END'
f=$1
rel=${f#docs/}
case $f in *.rtf) from=r;; *.html) from=h;; *.txt) from=t;; *) exit 0;; esac
for s in '' -s; do
  [ -z "$s" ] || [ $from = r ] || continue
  for o in r:rtf:rtf h:html:html t:text:txt; do
    letter=${o%%:*}; name=${o#*:}; name=${name%:*}; ext=${o##*:}
    "$QUIB" $s "-F$from" "$f" "-O$letter" -o "expected.$$" > /dev/null
    cmp -s "expected.$$" "out/$name$s/${rel%.*}.$ext" && echo same || echo "$f $s to $name differs"
  done
done
END
find docs -type f | xargs -P "$(nproc)" -n 1 sh check.sh | sort | uniq -c | sed 's/^ *[0-9]* same$/same/'
)sh";
  // The checks print "same" for each match; sort and uniq -c fold these into one counted line, and
  // sed takes the number off, so the expected text does not depend on how many documents there
  // are. A difference keeps its line with the file and the format, and a failed run of quib adds
  // "quib failed". If nothing was compared, the output is empty and the test fails. Where the
  // corpus folder does not exist, the samples alone are checked.
  EXPECT_EQ(test::run_shell(dir.path, script).out, "same\n");
}

}  // namespace
}  // namespace quib
