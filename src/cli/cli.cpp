#include "cli/cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "core/conv_state.h"
#include "quib/quib.h"

namespace quib {

namespace {

constexpr const char* kProgram = "quibw32";

// Indexed by format number.
constexpr const char* format_letters = "rht";
constexpr std::array<const char*, kFormats> format_names = {"rtf", "html htm", "txt"};

// A standard descriptor that is closed when the program starts would be taken
// by the first file it opens, and messages meant for the console would land
// in that file. Each closed one is held by /dev/null, opened the wrong way
// round so that using it fails as using the closed descriptor would have.
void hold_closed_std_descriptors() {
  const int modes[] = {O_WRONLY, O_RDONLY, O_RDONLY};
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    int held = open("/dev/null", modes[fd]);
    if (held != -1 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

// Opens the output for writing, creating it or emptying it; null on failure.
// The regular file that the input reads is refused before anything is
// emptied, whatever name it is reached by.
std::FILE* open_output(const char* name, std::FILE* in) {
  int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd == -1) return nullptr;
  struct stat in_stat {};
  struct stat out_stat {};
  if (fstat(fd, &out_stat) == 0 && S_ISREG(out_stat.st_mode)) {
    bool same = fstat(fileno(in), &in_stat) == 0 && S_ISREG(in_stat.st_mode) &&
                in_stat.st_dev == out_stat.st_dev && in_stat.st_ino == out_stat.st_ino;
    if (same || ftruncate(fd, 0) != 0) {
      close(fd);
      return nullptr;
    }
  }
  std::FILE* f = fdopen(fd, "w");
  if (f == nullptr) close(fd);
  return f;
}

}  // namespace

void show_usage(int mode) {
  if (mode == 0) {
    std::printf("quib. A RTF to HTML converter.\n");
    std::printf("Type  %s -?  for help. Version 1.10\n", kProgram);
  } else if (mode == 1) {
    std::printf("\nUsage: %s [[-f] <infile>] [-o <outfile>] [-s] [-?]\n", kProgram);
    std::printf("[-f] <infile> input File. Default is stdin.\n");
    std::printf("-o <outfile>  Output file. Default is stdout.\n");
    std::printf("-s            font Sensitive. Default is off.\n");
    std::printf("-?            view this help screen.\n");
  }
}

std::int16_t select_format(const char* option, const char* name) {
  if (option != nullptr && option[2] != '\0') {
    for (int f = 0; f < kFormats; ++f) {
      if (option[2] == format_letters[f]) return static_cast<std::int16_t>(f);
    }
  }
  if (name == nullptr) return -1;
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr) {
    std::printf("Invalid filename");
    return -1;
  }
  for (int f = 0; f < kFormats; ++f) {
    if (std::strstr(format_names[f], dot + 1) != nullptr) return static_cast<std::int16_t>(f);
  }
  return -1;
}

int cli_main(int argc, char** argv) {
  hold_closed_std_descriptors();

  bool font_sensitive = false;
  std::int16_t in_format = FMT_RTF;
  std::int16_t out_format = FMT_HTML;
  const char* in_name = nullptr;
  const char* out_name = nullptr;

  show_usage(0);

  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    std::int16_t f = -1;
    if (arg[0] != '-') {
      in_name = arg;
      f = select_format(nullptr, in_name);
      if (f != -1) in_format = f;
      continue;
    }
    switch (arg[1]) {
      case '?':
        show_usage(1);
        std::fflush(stdout);
        return 0;
      case 'F':
        if ((f = select_format(arg, nullptr)) != -1) in_format = f;
        break;
      case 'O':
        if ((f = select_format(arg, nullptr)) != -1) out_format = f;
        break;
      case 'f':
        if (i + 1 < argc) in_name = argv[++i];
        if ((f = select_format(arg, in_name)) != -1) in_format = f;
        break;
      case 'o':
        if (i + 1 < argc) out_name = argv[++i];
        if ((f = select_format(arg, out_name)) != -1) out_format = f;
        break;
      case 's':
        font_sensitive = true;
        break;
      default:
        break;
    }
  }

  std::FILE* in = stdin;
  if (in_name != nullptr) {
    in = std::fopen(in_name, "rb");
    if (in == nullptr) {
      std::printf("Could not open %s\n", in_name);
      return 1;
    }
    std::printf("%s opened for reading as a %s file.\n", in_name, format_names[in_format]);
  }

  std::FILE* out = stdout;
  if (out_name != nullptr) {
    out = open_output(out_name, in);
    if (out == nullptr) {
      std::printf("Could not open %s\n", out_name);
      return 1;
    }
    std::printf("%s opened for writing as a %s file.\n", out_name, format_names[out_format]);
  }

  Options options;
  options.font_sensitive = font_sensitive;
  StreamResult result = convert(in, out, static_cast<Format>(in_format), static_cast<Format>(out_format), options);

  std::fclose(in);
  if (!result.read_ok) std::printf("Could not read %s\n", in_name != nullptr ? in_name : "stdin");
  bool closed = std::fclose(out) == 0;
  if (out != stdout) std::fflush(stdout);
  if (!result.write_ok || !closed) return -1;
  return result.read_ok ? 0 : 1;
}

}  // namespace quib
