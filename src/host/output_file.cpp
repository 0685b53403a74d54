// SPDX-License-Identifier: MIT
#include "host/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace quib::host {

namespace {

// The named files of the outputs on their way, each as its folder's
// descriptor and its name there. A name is added before its file is made and
// taken out after it is renamed or removed, under the lock, and the folder's
// descriptor is closed only after that; the thread that removes them on a
// signal keeps the lock until the program ends, so that no file is made or
// named after it.
std::mutex pending_lock;
std::set<std::pair<int, std::string>>& pending() {
  static auto* names = new std::set<std::pair<int, std::string>>;
  return *names;
}

// A name for a file on its way, a new one at each call.
std::string temporary_name() {
  static const std::string prefix = ".quib-" + std::to_string(getpid()) + "-";
  static std::atomic<unsigned> serial{0};
  return prefix + std::to_string(serial.fetch_add(1));
}

// Whether a failed O_TMPFILE means the file system has no unnamed files.
bool no_unnamed_files(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

// The path a descriptor stands for, as the system resolved it; empty where
// /proc does not tell.
std::string path_of(int fd) {
  char path[PATH_MAX];
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = readlink(self.c_str(), path, sizeof path - 1);
  if (n <= 0 || path[0] != '/') return {};
  return std::string(path, static_cast<std::size_t>(n));
}

// Whether the folder open as `inner` is below the one open as `outer`.
bool below(int outer, int inner) {
  std::string top = path_of(outer);
  std::string folder = path_of(inner);
  if (top.empty() || folder.empty()) return false;
  if (top != "/") top += '/';
  return folder.starts_with(top);
}

}  // namespace

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) {
    std::lock_guard lock(pending_lock);
    ::unlinkat(folder_, temp_.c_str(), 0);
    pending().erase({folder_, temp_});
  }
  if (folder_ >= 0 && own_folder_) ::close(folder_);
}

int OutputFile::open(const std::string& dest, const struct stat* old) {
  std::size_t slash = dest.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : dest.substr(0, slash);
  int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  int err = open(dir, slash == std::string::npos ? dest : dest.substr(slash + 1), old);
  ::close(dir);
  return err;
}

int OutputFile::open(int folder, const std::string& name, const struct stat* old, bool lent) {
  own_folder_ = !lent;
  folder_ = lent ? folder : fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (folder_ < 0) return errno;
  name_ = name;
  replaces_ = old != nullptr;
  // An unnamed file is named later through /proc.
  static const bool unnamed_ok = access("/proc/self/fd", X_OK) == 0;
  fd_ = -1;
  if (unnamed_ok) {
    fd_ = ::openat(folder_, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
    if (fd_ < 0 && !no_unnamed_files(errno)) return errno;
  }
  if (fd_ < 0) {
    std::lock_guard lock(pending_lock);
    do {
      temp_ = temporary_name();
      pending().insert({folder_, temp_});
      fd_ = ::openat(folder_, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0) pending().erase({folder_, temp_});
    } while (fd_ < 0 && errno == EEXIST);
    if (fd_ < 0) {
      temp_.clear();
      return errno;
    }
  }
  if (old != nullptr) {
    // A group the owner may not give stays the one the new file got.
    if (old->st_gid != static_cast<gid_t>(-1)) (void)fchown(fd_, static_cast<uid_t>(-1), old->st_gid);
    if (fchmod(fd_, old->st_mode & 0777) != 0) return errno;
  }
  return 0;
}

int OutputFile::commit() {
  int err = 0;
  std::unique_lock lock(pending_lock, std::defer_lock);
  bool linked = false;
  if (temp_.empty()) {
    // An unnamed file: under its final name at once where there is no old
    // file; else under a temporary name, renamed over the old file while
    // the lock keeps the signal thread from running between the two.
    std::string self = "/proc/self/fd/" + std::to_string(fd_);
    linked = !replaces_ && linkat(AT_FDCWD, self.c_str(), folder_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (!linked) {
      err = replaces_ ? EEXIST : errno;
      if (err == EEXIST) {
        lock.lock();
        do {
          temp_ = temporary_name();
          pending().insert({folder_, temp_});
          err = linkat(AT_FDCWD, self.c_str(), folder_, temp_.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
          if (err != 0) pending().erase({folder_, temp_});
        } while (err == EEXIST);
        if (err != 0) temp_.clear();
      }
    }
  }
  if (::close(fd_) != 0 && err == 0) err = errno;
  fd_ = -1;
  if (!temp_.empty()) {
    if (!lock.owns_lock()) lock.lock();
    if (err == 0 && ::renameat(folder_, temp_.c_str(), folder_, name_.c_str()) != 0) err = errno;
    if (err != 0) ::unlinkat(folder_, temp_.c_str(), 0);
    pending().erase({folder_, temp_});
    temp_.clear();
  } else if (err != 0 && linked) {
    // Linked under its name, but the close failed: the output is not whole.
    ::unlinkat(folder_, name_.c_str(), 0);
  }
  return err;
}

int open_folder_below(int top, std::string_view path, bool make, std::string& failed_at) {
  int fd = fcntl(top, F_DUPFD_CLOEXEC, 0);
  std::size_t start = 0;
  while (fd >= 0 && start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string name(path.substr(start, end - start));
    failed_at = std::string(path.substr(0, end));
    start = end + 1;
    if (name.empty()) continue;
    const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    int next = ::openat(fd, name.c_str(), flags | O_NOFOLLOW);
    if (next < 0 && errno == ENOENT && make) {
      if (::mkdirat(fd, name.c_str(), 0777) != 0 && errno != EEXIST) {
        next = -1;
      } else {
        next = ::openat(fd, name.c_str(), flags | O_NOFOLLOW);
      }
    }
    struct stat st {};
    if (next < 0 && errno == ENOTDIR && fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
      // A link is taken where it leads to a folder below the top one.
      next = ::openat(fd, name.c_str(), flags);
      if (next >= 0 && !below(top, next)) {
        ::close(next);
        next = -1;
        errno = EXDEV;
      }
    }
    int err = errno;
    ::close(fd);
    fd = next;
    errno = err;
  }
  if (fd >= 0) failed_at.clear();
  return fd;
}

void remove_pending_on_signals() {
  static sigset_t set;
  sigemptyset(&set);
  // A signal the program was started with ignored (nohup, a background
  // job's SIGINT) stays ignored: a blocked one would be waited for instead.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction action {};
    if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) sigaddset(&set, sig);
  }
  if (sigisemptyset(&set) || pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  std::thread([] {
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    pending_lock.lock();
    for (const auto& [folder, name] : pending()) ::unlinkat(folder, name.c_str(), 0);
    // The signal again, now with its default action: the program ends as
    // the signal ends it.
    std::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    _exit(128 + sig);
  }).detach();
}

}  // namespace quib::host
