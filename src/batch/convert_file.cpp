#include "batch/convert_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace quib::batch {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRtfMark = "{\\rtf";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string failure(const std::string& name, int err) {
  return (name == "-" ? std::string("standard input") : name) + ": " + std::strerror(err);
}

// The input as a stream for the library: the first bytes, read ahead to find
// the format, then the rest of the descriptor. Every byte read is counted for
// the progress bar; a read error is kept in `err`.
struct Source {
  int fd = -1;
  std::array<unsigned char, 4096> head;
  std::size_t head_len = 0;
  std::size_t head_pos = 0;
  int err = 0;
  std::atomic<std::uint64_t>* counter = nullptr;

  ssize_t read_fd(void* dst, std::size_t room) {
    ssize_t n;
    do n = ::read(fd, dst, room);
    while (n < 0 && errno == EINTR);
    if (n < 0) err = errno;
    if (n > 0) counter->fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
    return n;
  }

  // Reads ahead until the first bytes decide the format (or the head is
  // full: text). Nothing after a read error.
  std::optional<Format> sniff() {
    for (;;) {
      if (auto f = format_from_bytes(head.data(), head_len, false)) return f;
      if (head_len == head.size()) return Format::text;
      ssize_t n = read_fd(head.data() + head_len, head.size() - head_len);
      if (n < 0) return std::nullopt;
      if (n == 0) return format_from_bytes(head.data(), head_len, true);
      head_len += static_cast<std::size_t>(n);
    }
  }

  static ssize_t read(void* cookie, char* dst, std::size_t room) {
    auto* s = static_cast<Source*>(cookie);
    if (s->head_pos < s->head_len) {
      std::size_t n = std::min(room, s->head_len - s->head_pos);
      std::memcpy(dst, s->head.data() + s->head_pos, n);
      s->head_pos += n;
      return static_cast<ssize_t>(n);
    }
    return s->read_fd(dst, room);
  }
};

// The output as a stream for the library: every byte goes to the
// descriptor; a write error is kept in `err`.
struct Sink {
  int fd = -1;
  int err = 0;

  static ssize_t write(void* cookie, const char* bytes, std::size_t n) {
    auto* s = static_cast<Sink*>(cookie);
    std::size_t done = 0;
    while (done < n) {
      ssize_t w = ::write(s->fd, bytes + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        s->err = w < 0 ? errno : EIO;
        return 0;
      }
      done += static_cast<std::size_t>(w);
    }
    return static_cast<ssize_t>(n);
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

// The result of converting between the two descriptors of a run.
struct Converted {
  int read_err = 0;
  int write_err = 0;
  Charset charset;
};

Converted convert_fds(Source& source, int out_fd, Format from, const Job& job) {
  Sink sink{out_fd};
  Converted result;
  std::FILE* in = fopencookie(&source, "rb", cookie_io_functions_t{Source::read, nullptr, nullptr, nullptr});
  std::FILE* out = fopencookie(&sink, "wb", cookie_io_functions_t{nullptr, Sink::write, nullptr, nullptr});
  if (in == nullptr || out == nullptr) {
    result.write_err = errno;
  } else {
    StreamResult r = convert(in, out, from, job.to, job.options);
    if (!r.read_ok) result.read_err = source.err != 0 ? source.err : EIO;
    if (!r.write_ok) result.write_err = sink.err != 0 ? sink.err : EIO;
    result.charset = r.charset;
  }
  if (in != nullptr) std::fclose(in);
  if (out != nullptr && std::fclose(out) != 0 && result.write_err == 0)
    result.write_err = sink.err != 0 ? sink.err : EIO;
  return result;
}

// A name in `folder` for a file on its way, a new one at each call.
std::string temporary_name(const fs::path& folder) {
  static const std::string prefix = ".quib-" + std::to_string(getpid()) + "-";
  static std::atomic<unsigned> serial{0};
  return (folder / (prefix + std::to_string(serial.fetch_add(1)))).string();
}

// A new output until it is complete: a file without a name in the folder of
// its destination where the system has them, so that nothing of it is left
// when the run stops on the way, else a file under a temporary name. Either
// has the mode the umask leaves of 0666, as any new file.
class PendingFile {
 public:
  PendingFile() = default;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }

  // Opens it in `folder`; false, with errno set, on failure.
  bool open(const fs::path& folder) {
    // An unnamed file is named later through /proc.
    static const bool unnamed_ok = access("/proc/self/fd", X_OK) == 0;
    if (unnamed_ok) {
      fd_ = ::open(folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
      if (fd_ >= 0) return true;
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    }
    do {
      temp_ = temporary_name(folder);
      fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd_ < 0 && errno == EEXIST);
    if (fd_ < 0) temp_.clear();
    return fd_ >= 0;
  }
  int fd() const { return fd_; }

  // Closes the complete file and gives it the name `dest`, replacing a file
  // of that name in one step. Returns 0 or the errno value of the failure.
  int commit(const std::string& dest) {
    int err = 0;
    if (temp_.empty()) {
      std::string self = "/proc/self/fd/" + std::to_string(fd_);
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, dest.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        err = errno;
        if (err == EEXIST) {
          // An existing output: a temporary name first, then the rename.
          do {
            temp_ = temporary_name(fs::path(dest).parent_path());
            err = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
          } while (err == EEXIST);
          if (err != 0) temp_.clear();
        }
      }
    }
    if (::close(fd_) != 0 && err == 0) err = errno;
    fd_ = -1;
    if (err == 0 && !temp_.empty()) {
      if (std::rename(temp_.c_str(), dest.c_str()) != 0)
        err = errno;
      else
        temp_.clear();
    }
    return err;
  }

 private:
  int fd_ = -1;
  std::string temp_;  // the name of the file while it has one of its own
};

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

std::optional<Format> format_from_name(std::string_view name) {
  std::size_t slash = name.rfind('/');
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::nullopt;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "rtf") return Format::rtf;
  if (ext == "html" || ext == "htm" || ext == "xhtml") return Format::html;
  if (ext == "txt" || ext == "text") return Format::text;
  return std::nullopt;
}

std::optional<Format> format_from_bytes(const unsigned char* bytes, std::size_t n, bool complete) {
  std::string_view s(reinterpret_cast<const char*>(bytes), n);
  if (s.starts_with(kByteOrderMark)) {
    s.remove_prefix(kByteOrderMark.size());
  } else if (!complete && kByteOrderMark.starts_with(s)) {
    return std::nullopt;
  }
  std::size_t first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return complete ? std::optional(Format::text) : std::nullopt;
  s.remove_prefix(first);
  if (s[0] == '<') return Format::html;
  if (s.starts_with(kRtfMark)) return Format::rtf;
  if (!complete && kRtfMark.starts_with(s)) return std::nullopt;
  return Format::text;
}

std::optional<std::string> convert_item(const Item& item, const Job& job, Charset* charset) {
  // The input.
  bool from_stdin = item.input == "-";
  Descriptor in(from_stdin ? STDIN_FILENO : ::open(item.input.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat in_stat {};
  if (in.fd < 0 || fstat(in.fd, &in_stat) != 0) return failure(item.input, errno);
  if (S_ISDIR(in_stat.st_mode)) return failure(item.input, EISDIR);

  // The output: a name that is a link stands for the file it points to; an
  // existing file that is no regular file is written in place.
  bool to_stdout = item.output == "-";
  std::string dest = item.output;
  bool in_place = to_stdout;
  if (!to_stdout) {
    struct stat st {};
    bool exists = lstat(dest.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
      if (char* real = realpath(dest.c_str(), nullptr)) {
        dest = real;
        std::free(real);
      }
      exists = stat(dest.c_str(), &st) == 0;
    }
    if (exists) {
      if (same_file(st, in_stat) || job.input_ids->count(FileId{st.st_dev, st.st_ino}) != 0) {
        return (from_stdin ? std::string("standard input") : item.input) + ": its output " + item.output +
               " is one of the inputs";
      }
      in_place = !S_ISREG(st.st_mode);
    }
  }

  // The format.
  Source source;
  source.fd = in.fd;
  source.counter = job.bytes_read;
  std::optional<Format> from = job.from;
  if (!from && !from_stdin) from = format_from_name(item.input);
  if (!from) from = source.sniff();
  if (!from) return failure(item.input, source.err);

  Converted done;
  if (in_place) {
    Descriptor out(to_stdout ? STDOUT_FILENO : ::open(dest.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (out.fd < 0) return failure(item.output, errno);
    done = convert_fds(source, out.fd, *from, job);
  } else {
    fs::path parent = fs::path(dest).parent_path();
    if (parent.empty()) parent = ".";
    PendingFile out;
    bool opened = out.open(parent);
    if (!opened && errno == ENOENT && job.make_folders) {
      // The folder of a mirrored tree, made on the first output it holds.
      std::error_code ec;
      fs::create_directories(parent, ec);
      if (ec) return parent.string() + ": " + ec.message();
      opened = out.open(parent);
    }
    if (!opened) return failure(item.output, errno);
    done = convert_fds(source, out.fd(), *from, job);
    if (done.read_err == 0 && done.write_err == 0) done.write_err = out.commit(dest);
  }
  if (charset != nullptr) *charset = done.charset;
  if (done.read_err != 0) return failure(item.input, done.read_err);
  if (done.write_err != 0) return failure(to_stdout ? std::string("standard output") : item.output, done.write_err);
  return std::nullopt;
}

}  // namespace quib::batch
