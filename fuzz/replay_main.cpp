// SPDX-License-Identifier: MIT
// Runs the fuzz target over files, without libFuzzer, so that the target
// builds with any compiler and runs under gdb or valgrind:
//
//   quib_fuzz_replay FILE_OR_FOLDER...
//
// A folder stands for every regular file in it and in its subfolders, in name
// order. Each file is one input of the target, its first byte the pairing.
// When the target aborts or crashes, the name of the file it was running is
// printed first.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

namespace {

// The file being run, for the signal handler.
std::string current;

extern "C" void on_fatal_signal(int sig) {
  constexpr char lead[] = "quib_fuzz_replay: crashed on ";
  ssize_t ignored = write(STDERR_FILENO, lead, sizeof lead - 1);
  ignored = write(STDERR_FILENO, current.data(), current.size());
  ignored = write(STDERR_FILENO, "\n", 1);
  (void)ignored;
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

bool run_file(const fs::path& path) {
  current = path.string();
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(sig, on_fatal_signal);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
    return 2;
  }
  std::size_t count = 0;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    fs::path arg(argv[i]);
    std::error_code ec;
    if (!fs::is_directory(arg, ec)) {
      ok = run_file(arg) && ok;
      ++count;
      continue;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(arg, ec)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    if (ec) {
      std::fprintf(stderr, "cannot list %s: %s\n", argv[i], ec.message().c_str());
      ok = false;
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      ok = run_file(f) && ok;
      ++count;
    }
  }
  std::fprintf(stderr, "replayed %zu input%s\n", count, count == 1 ? "" : "s");
  return ok ? 0 : 1;
}
