// SPDX-License-Identifier: MIT
#include "cli/cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "host/host.h"
#include "quib/exact.h"
#include "quib/quib.h"

namespace quib {

namespace {

constexpr const char* kProgram = "quibw32";

// The program's three formats, in the order its letters and extensions are
// searched, each with its letter and its extensions.
constexpr std::array<Format, 3> kAllFormats = {Format::rtf, Format::html, Format::text};

template <class T>
struct PerFormat {
  std::array<T, 3> row;
  constexpr const T& operator[](Format f) const { return row[static_cast<std::size_t>(f)]; }
};

constexpr PerFormat<char> format_letters = {{'r', 'h', 't'}};
constexpr PerFormat<const char*> format_names = {{"rtf", "html htm", "txt"}};

// What standard output is, when it is open for writing (a closed one is held
// by a read-only /dev/null, which writes nothing).
bool stdout_file(struct stat& st) {
  int mode = fcntl(STDOUT_FILENO, F_GETFL);
  return mode != -1 && (mode & O_ACCMODE) != O_RDONLY && fstat(STDOUT_FILENO, &st) == 0;
}

// Opens the named output for writing, creating it or emptying it. Returns its
// stream; or standard output when the name reaches the file or pipe that
// standard output already writes (`stdout_st`, or null when it writes none),
// so that the document goes there as without a name and nothing is emptied;
// or null when the output cannot be opened, when the output or the input
// cannot be looked at, or when the output is the regular file that the input
// reads, whatever name it is reached by. The file is emptied only once its
// stream is ready, so that an output refused is left as it was.
std::FILE* open_output(const char* name, std::FILE* in, const struct stat* stdout_st) {
  // A standard output closed at the start, named by its path: the document
  // would go to the /dev/null that holds it.
  if (host::reaches_held_descriptor(name)) return nullptr;
  int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd == -1) return nullptr;
  struct stat in_st {};
  struct stat out_st {};
  if (fstat(fd, &out_st) != 0 || fstat(fileno(in), &in_st) != 0) {
    close(fd);
    return nullptr;
  }
  if (stdout_st != nullptr && host::same_file(out_st, *stdout_st)) {
    close(fd);
    return stdout;
  }
  bool regular = S_ISREG(out_st.st_mode);
  std::FILE* f = nullptr;
  if (!(regular && host::same_file(in_st, out_st))) f = fdopen(fd, "w");
  if (f == nullptr) {
    close(fd);
    return nullptr;
  }
  if (regular && ftruncate(fd, 0) != 0) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

// Writes the messages said so far to standard output; false when they could
// not all be written.
bool tell(std::string& said) {
  bool ok = host::write_all(STDOUT_FILENO, said.data(), said.size());
  said.clear();
  return ok;
}

}  // namespace

void show_usage(Usage what, std::string& said) {
  if (what == Usage::banner) {
    said.append("quib. A RTF to HTML converter.\n");
    said.append("Type  ").append(kProgram).append(" -?  for help. Version 1.10\n");
  } else {
    said.append("\nUsage: ").append(kProgram).append(" [[-f] <infile>] [-o <outfile>] [-s] [-?]\n");
    said.append("[-f] <infile> input File. Default is stdin.\n");
    said.append("-o <outfile>  Output file. Default is stdout.\n");
    said.append("-s            font Sensitive. Default is off.\n");
    said.append("-?            view this help screen.\n");
  }
}

std::optional<Format> select_format(const char* option, const char* name, std::string& said) {
  if (option != nullptr && option[2] != '\0') {
    for (Format f : kAllFormats) {
      if (option[2] == format_letters[f]) return f;
    }
  }
  if (name == nullptr) return std::nullopt;
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr) {
    said.append("Invalid filename");
    return std::nullopt;
  }
  for (Format f : kAllFormats) {
    if (std::strstr(format_names[f], dot + 1) != nullptr) return f;
  }
  return std::nullopt;
}

int cli_main(int argc, char** argv) {
  host::hold_closed_std_descriptors();

  bool font_sizes = false;
  Format in_format = Format::rtf;
  Format out_format = Format::html;
  const char* in_name = nullptr;
  const char* out_name = nullptr;
  // The messages wait here until it is known that standard output may have
  // them: it may be the very file the input reads.
  std::string said;

  show_usage(Usage::banner, said);

  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    std::optional<Format> f;
    if (arg[0] != '-') {
      in_name = arg;
      if ((f = select_format(nullptr, in_name, said))) in_format = *f;
      continue;
    }
    switch (arg[1]) {
      case '?': show_usage(Usage::help, said); return tell(said) ? 0 : -1;
      case 'F':
        if ((f = select_format(arg, nullptr, said))) in_format = *f;
        break;
      case 'O':
        if ((f = select_format(arg, nullptr, said))) out_format = *f;
        break;
      case 'f':
        if (i + 1 < argc) in_name = argv[++i];
        if ((f = select_format(arg, in_name, said))) in_format = *f;
        break;
      case 'o':
        if (i + 1 < argc) out_name = argv[++i];
        if ((f = select_format(arg, out_name, said))) out_format = *f;
        break;
      case 's': font_sizes = true; break;
      default: break;
    }
  }

  std::FILE* in = stdin;
  if (in_name != nullptr) {
    in = std::fopen(in_name, "rb");
    if (in == nullptr) {
      said.append("Could not open ").append(in_name).append("\n");
      tell(said);
      return 1;
    }
    said.append(in_name).append(" opened for reading as a ").append(format_names[in_format]).append(" file.\n");
  }
  const char* in_label = in_name != nullptr ? in_name : "stdin";

  struct stat stdout_st {};
  struct stat in_st {};
  bool stdout_writes = stdout_file(stdout_st);
  bool stdout_is_input = stdout_writes && S_ISREG(stdout_st.st_mode) && fstat(fileno(in), &in_st) == 0 &&
                         host::same_file(stdout_st, in_st);

  std::FILE* out = stdout;
  if (out_name != nullptr) {
    out = open_output(out_name, in, stdout_writes ? &stdout_st : nullptr);
    if (out == nullptr) {
      said.append("Could not open ").append(out_name).append("\n");
      tell(said);
      return 1;
    }
    said.append(out_name).append(" opened for writing as a ").append(format_names[out_format]).append(" file.\n");
  }

  // Writing the document into the file it is read from would read it back
  // without end; nothing at all goes there, and the refusal goes to standard
  // error, since standard output is that file.
  if (out == stdout && stdout_is_input) {
    std::string refusal = std::string(kProgram) + ": " + in_label + ": input file is output file\n";
    host::write_all(STDERR_FILENO, refusal.data(), refusal.size());
    return 1;
  }
  // The messages go ahead of the conversion, but after it when standard output
  // is the input, which must not change while it is read.
  bool told = stdout_is_input || tell(said);

  // The program is the exact mode alone.
  StreamResult result = convert_exact(in, out, in_format, out_format, font_sizes);

  std::fclose(in);
  if (!result.read_ok) said.append("Could not read ").append(in_label).append("\n");
  told = tell(said) && told;
  bool written = result.write_ok && std::fclose(out) == 0;
  // The messages count only where standard output carries the document.
  if (!written || (out == stdout && !told)) return -1;
  return result.read_ok ? 0 : 1;
}

}  // namespace quib
