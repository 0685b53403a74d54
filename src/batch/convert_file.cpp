// SPDX-License-Identifier: MIT
#include "batch/convert_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/host.h"
#include "host/output_file.h"

namespace quib::batch {

namespace fs = std::filesystem;

namespace {

std::string failure(const std::string& name, int err) {
  return (name == "-" ? std::string("standard input") : name) + ": " + std::strerror(err);
}

// The input as a Source of the library: the first bytes, read ahead to find
// the format, then the rest of the descriptor. Every byte read is counted for
// the progress bar; a read error is kept in `err`.
struct InputFile {
  int fd = -1;
  std::array<char, 4096> head;
  std::size_t head_len = 0;
  std::size_t head_pos = 0;
  int err = 0;
  std::atomic<std::uint64_t>* counter = nullptr;

  std::ptrdiff_t read_fd(char* dst, std::size_t room) {
    std::ptrdiff_t n = host::read_some(fd, dst, room);
    if (n < 0) err = errno;
    if (n > 0) counter->fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
    return n;
  }

  // Reads ahead until the head holds `n` bytes or the whole input. False
  // after a read error.
  bool fill(std::size_t n) {
    while (head_len < n) {
      std::ptrdiff_t got = read_fd(head.data() + head_len, head.size() - head_len);
      if (got < 0) return false;
      if (got == 0) return true;
      head_len += static_cast<std::size_t>(got);
    }
    return true;
  }

  // Reads ahead until the first bytes decide the format (or the head is
  // full: text). Nothing after a read error.
  std::optional<Format> sniff() {
    for (;;) {
      if (auto f = format_from_bytes({head.data(), head_len}, false)) return f;
      if (head_len == head.size()) return Format::text;
      std::ptrdiff_t n = read_fd(head.data() + head_len, head.size() - head_len);
      if (n < 0) return std::nullopt;
      if (n == 0) return format_from_bytes({head.data(), head_len}, true);
      head_len += static_cast<std::size_t>(n);
    }
  }

  static std::ptrdiff_t read(void* context, char* dst, std::size_t room) {
    auto* in = static_cast<InputFile*>(context);
    if (in->head_pos < in->head_len) {
      std::size_t n = std::min(room, in->head_len - in->head_pos);
      std::memcpy(dst, in->head.data() + in->head_pos, n);
      in->head_pos += n;
      return static_cast<std::ptrdiff_t>(n);
    }
    return in->read_fd(dst, room);
  }
};

// The output as a Sink of the library: every byte goes to the descriptor; a
// write error is kept in `err`.
struct OutputFd {
  int fd = -1;
  int err = 0;

  static bool write(void* context, const char* bytes, std::size_t n) {
    auto* out = static_cast<OutputFd*>(context);
    if (host::write_all(out->fd, bytes, n)) return true;
    out->err = errno;
    return false;
  }
};

// Closes a descriptor of the conversion when it goes, unless it is a
// standard one.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int f) : fd(f) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd > STDERR_FILENO) ::close(fd);
  }
};

// The errno values of a conversion between two descriptors, 0 for a side
// that did not fail.
struct Converted {
  int read_err = 0;
  int write_err = 0;
  Charset charset;
};

Converted convert_fds(InputFile& input, int out_fd, Format from, const Job& job) {
  OutputFd output{out_fd};
  StreamResult r = convert(Source{InputFile::read, &input}, Sink{OutputFd::write, &output}, from, job.to, job.options);
  Converted result;
  if (!r.read_ok) result.read_err = input.err != 0 ? input.err : EIO;
  if (!r.write_ok) result.write_err = output.err != 0 ? output.err : EIO;
  result.charset = r.charset;
  return result;
}

// Formats that are no document quib reads, by their first bytes ("magic
// numbers"): converted as text, they would give their bytes as junk.
struct Magic {
  std::string_view bytes;
  std::size_t at;  // where they stand
  const char* kind;
};
using namespace std::string_view_literals;
constexpr Magic kOtherFormats[] = {
    {"PK\x03\x04"sv, 0, "a ZIP archive, as office documents are"},
    {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, 0, "an OLE compound file, as older office documents are"},
    {"%PDF-"sv, 0, "a PDF document"},
    {"\x89PNG\r\n\x1A\n"sv, 0, "a PNG image"},
    {"\xFF\xD8\xFF"sv, 0, "a JPEG image"},
    {"GIF87a"sv, 0, "a GIF image"},
    {"GIF89a"sv, 0, "a GIF image"},
    {"II*\0"sv, 0, "a TIFF image"},
    {"MM\0*"sv, 0, "a TIFF image"},
    {"WEBP"sv, 8, "a WebP image"},
};
constexpr std::size_t kMagicBytes = 12;

const char* other_format(std::string_view head) {
  for (const Magic& m : kOtherFormats) {
    if (head.size() >= m.at + m.bytes.size() && head.substr(m.at, m.bytes.size()) == m.bytes) return m.kind;
  }
  return nullptr;
}

}  // namespace

OutputFolders::~OutputFolders() {
  if (fd_ >= 0) ::close(fd_);
}

int OutputFolders::open(int top, std::string_view path, std::string& failed_at) {
  if (fd_ >= 0 && top == top_ && path == path_) return fd_;
  if (fd_ >= 0) ::close(fd_);
  fd_ = host::open_folder_below(top, path, true, failed_at);
  top_ = top;
  path_ = fd_ >= 0 ? path : std::string_view();
  return fd_;
}

std::optional<std::string> convert_item(const Item& item, const Job& job, Charset* charset, OutputFolders* folders) {
  // The input.
  bool from_stdin = item.input == "-";
  std::string in_label = from_stdin ? std::string("standard input") : item.input;
  Descriptor in(from_stdin ? STDIN_FILENO : ::open(item.input.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat in_stat {};
  if (in.fd < 0 || fstat(in.fd, &in_stat) != 0) return failure(item.input, errno);
  if (S_ISDIR(in_stat.st_mode)) return failure(item.input, EISDIR);

  // The output: a name that is a link stands for the file it points to,
  // but not below the output folder; an existing file that is no regular
  // file is written in place.
  bool to_stdout = item.output == "-";
  std::string dest = item.output;
  struct stat out_stat {};
  bool exists = false;
  Descriptor own_folder(-1);  // under -d, the output's folder, where no `folders` keeps it
  int folder = -1;            // ... as open
  std::string name;           // ... and its name there
  if (to_stdout) {
    exists = fstat(STDOUT_FILENO, &out_stat) == 0;
  } else if (job.out_dir >= 0) {
    std::size_t slash = item.below.rfind('/');
    name = slash == std::string::npos ? item.below : item.below.substr(slash + 1);
    std::string failed_at;
    std::string_view below = item.below;
    below = slash == std::string::npos ? std::string_view() : below.substr(0, slash);
    if (folders != nullptr) {
      folder = folders->open(job.out_dir, below, failed_at);
    } else {
      folder = own_folder.fd = host::open_folder_below(job.out_dir, below, true, failed_at);
    }
    if (folder < 0) {
      std::string where = (fs::path(job.out_dir_name) / failed_at).string();
      if (errno == EXDEV) {
        return in_label + ": its output " + item.output + " would go through " + where +
               ", a link out of the output folder: remove the link or give another -d";
      }
      return failure(where, errno);
    }
    exists = fstatat(folder, name.c_str(), &out_stat, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISLNK(out_stat.st_mode)) {
      return in_label + ": its output " + item.output +
             " is a link, and no output is written through one in the output folder: remove it";
    }
  } else {
    if (host::reaches_held_descriptor(dest.c_str())) return failure(item.output, EBADF);
    exists = lstat(dest.c_str(), &out_stat) == 0;
    if (exists && S_ISLNK(out_stat.st_mode)) {
      if (char* real = realpath(dest.c_str(), nullptr)) {
        dest = real;
        std::free(real);
      }
      exists = stat(dest.c_str(), &out_stat) == 0;
    }
  }
  // A file, a disk or a named pipe written while it is read would be read
  // back without end; a terminal or a socket is both ends of a dialogue,
  // and /dev/null neither.
  bool dialogue = S_ISCHR(out_stat.st_mode) || S_ISSOCK(out_stat.st_mode);
  if (exists && host::same_file(out_stat, in_stat) && !dialogue) {
    return in_label + ": input file is output file";
  }
  if (exists && !to_stdout && !dialogue && job.input_ids->count(FileId{out_stat.st_dev, out_stat.st_ino}) != 0) {
    return in_label + ": its output " + item.output + " is one of the inputs";
  }
  bool in_place = to_stdout || (exists && !S_ISREG(out_stat.st_mode));

  // The format; without -f, the first bytes may show one of another kind.
  InputFile input;
  input.fd = in.fd;
  input.counter = job.bytes_read;
  std::optional<Format> from = job.from;
  if (!from && !job.options.exact) {
    if (!input.fill(kMagicBytes)) return failure(item.input, input.err);
    if (const char* kind = other_format({input.head.data(), input.head_len})) {
      return in_label + ": not an RTF, HTML or text document (" + kind + "); give -f to convert it anyway";
    }
  }
  if (!from && !from_stdin) from = format_from_name(item.input);
  if (from == Format::markdown) return in_label + ": " + refusal(*from, job.to, job.options) + " (-f text)";
  if (!from) from = input.sniff();
  if (!from) return failure(item.input, input.err);

  Converted done;
  if (in_place) {
    int out_fd = to_stdout     ? STDOUT_FILENO
                 : folder >= 0 ? ::openat(folder, name.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC)
                               : ::open(dest.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    Descriptor out(out_fd);
    if (out.fd < 0) return failure(item.output, errno);
    done = convert_fds(input, out.fd, *from, job);
  } else {
    host::OutputFile out;
    const struct stat* old = exists ? &out_stat : nullptr;
    // The folder's descriptor outlives the output: lent to it.
    int err = folder >= 0 ? out.open(folder, name, old, true) : out.open(dest, old);
    if (err != 0) return failure(item.output, err);
    done = convert_fds(input, out.fd(), *from, job);
    if (done.read_err == 0 && done.write_err == 0) done.write_err = out.commit();
  }
  if (charset != nullptr) *charset = done.charset;
  if (done.read_err != 0) return failure(item.input, done.read_err);
  if (done.write_err != 0) return failure(to_stdout ? std::string("standard output") : item.output, done.write_err);
  return std::nullopt;
}

}  // namespace quib::batch
