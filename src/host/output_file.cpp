// SPDX-License-Identifier: MIT
#include "host/output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

namespace quib::host {

namespace {

// The named files of the outputs on their way. A name is added before its
// file is made and taken out after it is renamed or removed, under the lock;
// the thread that removes them on a signal keeps the lock until the program
// ends, so that no file is made or named after it.
std::mutex pending_lock;
std::set<std::string>& pending() {
  static auto* names = new std::set<std::string>;
  return *names;
}

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A name in `folder` for a file on its way, a new one at each call.
std::string temporary_name(const std::string& folder) {
  static const std::string prefix = ".quib-" + std::to_string(getpid()) + "-";
  static std::atomic<unsigned> serial{0};
  return folder + "/" + prefix + std::to_string(serial.fetch_add(1));
}

// Whether a failed O_TMPFILE means the file system has no unnamed files.
bool no_unnamed_files(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

}  // namespace

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) {
    std::lock_guard lock(pending_lock);
    ::unlink(temp_.c_str());
    pending().erase(temp_);
  }
}

int OutputFile::open(const std::string& dest, const struct stat* old) {
  dest_ = dest;
  replaces_ = old != nullptr;
  std::string folder = folder_of(dest);
  // An unnamed file is named later through /proc.
  static const bool unnamed_ok = access("/proc/self/fd", X_OK) == 0;
  fd_ = -1;
  if (unnamed_ok) {
    fd_ = ::open(folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
    if (fd_ < 0 && !no_unnamed_files(errno)) return errno;
  }
  if (fd_ < 0) {
    std::lock_guard lock(pending_lock);
    do {
      temp_ = temporary_name(folder);
      pending().insert(temp_);
      fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0) pending().erase(temp_);
    } while (fd_ < 0 && errno == EEXIST);
    if (fd_ < 0) {
      temp_.clear();
      return errno;
    }
  }
  if (old != nullptr && fchmod(fd_, old->st_mode & 0777) != 0) return errno;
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
    linked = !replaces_ && linkat(AT_FDCWD, self.c_str(), AT_FDCWD, dest_.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (!linked) {
      err = replaces_ ? EEXIST : errno;
      if (err == EEXIST) {
        lock.lock();
        do {
          temp_ = temporary_name(folder_of(dest_));
          pending().insert(temp_);
          err = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
          if (err != 0) pending().erase(temp_);
        } while (err == EEXIST);
        if (err != 0) temp_.clear();
      }
    }
  }
  if (::close(fd_) != 0 && err == 0) err = errno;
  fd_ = -1;
  if (!temp_.empty()) {
    if (!lock.owns_lock()) lock.lock();
    if (err == 0 && std::rename(temp_.c_str(), dest_.c_str()) != 0) err = errno;
    if (err != 0) ::unlink(temp_.c_str());
    pending().erase(temp_);
    temp_.clear();
  } else if (err != 0 && linked) {
    // Linked under its name, but the close failed: the output is not whole.
    ::unlink(dest_.c_str());
  }
  return err;
}

void remove_pending_on_signals() {
  static sigset_t set;
  sigemptyset(&set);
  // A signal the program was started with ignored (nohup, a background
  // job's SIGINT) stays ignored: a blocked one would be waited for instead.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) sigaddset(&set, sig);
  }
  if (sigisemptyset(&set) || pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  std::thread([] {
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    pending_lock.lock();
    for (const std::string& name : pending()) ::unlink(name.c_str());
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
