// SPDX-License-Identifier: MIT
#include "test_support.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quib::test {

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Replaces existing content. The stream is closed on return, so a shell started afterwards sees
// the bytes.
void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> corpus_files() {
  std::vector<std::string> files;
  std::error_code ec;
  for (const char* sub : {"rtf", "html", "txt"}) {
    std::filesystem::path dir = std::filesystem::path(QUIB_CORPUS_DIR) / sub;
    // A missing corpus folder is skipped, so the list may be empty.
    if (!std::filesystem::is_directory(dir, ec)) continue;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) files.push_back(e.path().string());
  }
  // Directory order is unspecified; sorting keeps runs repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

Run run_shell(const std::string& dir, const std::string& script) {
  std::string script_path = dir + "/.script";
  std::string out_path = dir + "/.stdout";
  write_file(script_path, script);
  // The folder stands in single quotes, so its path must not contain one. QUIB is set for the
  // inner sh only.
  std::string cmd = "cd '" + dir + "' && QUIB='" QUIB_EXE "' sh ./.script > .stdout";
  int rc = std::system(cmd.c_str());
  Run r;
  r.out = read_file(out_path);
  // Both helper files go, leaving in the folder just what was there or what the script made.
  std::filesystem::remove(script_path);
  std::filesystem::remove(out_path);
  // If neither test holds, status keeps its -1.
  if (WIFEXITED(rc)) r.status = WEXITSTATUS(rc);
  if (WIFSIGNALED(rc)) r.status = 128 + WTERMSIG(rc);
  return r;
}

Run run_program(const std::string& dir, const std::string& args, std::string_view stdin_bytes) {
  std::string in_path = dir + "/.stdin";
  write_file(in_path, stdin_bytes);
  // args goes into the script unquoted, so the shell splits and expands it.
  Run r = run_shell(dir, "\"$QUIB\" " + args + " < .stdin\n");
  std::filesystem::remove(in_path);
  return r;
}

ScratchDir::ScratchDir() {
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/quib-test-XXXXXX";
  path = mkdtemp(tmpl);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path, ec);
}

}  // namespace quib::test
