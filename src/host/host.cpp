// SPDX-License-Identifier: MIT
#include "host/host.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/io.h"

namespace quib::host {

namespace {

// The standard descriptors held by /dev/null, one bit each.
int held_descriptors = 0;

// The descriptor N of "/proc/PID/fd/N", "/proc/PID/task/TID/fd/N" or
// "/proc/self/fd/N", where PID is this process; -1 for any other path.
int proc_fd_number(const std::string& path) {
  std::string rest;
  const std::string self = "/proc/" + std::to_string(getpid()) + "/";
  if (path.starts_with(self)) {
    rest = path.substr(self.size());
  } else if (path.starts_with("/proc/self/")) {
    rest = path.substr(11);
  } else {
    return -1;
  }
  // A thread's own path has one more level: "task/77/fd/1" is cut after the slash at index 7,
  // which leaves "fd/1".
  if (rest.starts_with("task/")) {
    std::size_t slash = rest.find('/', 5);
    if (slash == std::string::npos) return -1;
    rest = rest.substr(slash + 1);
  }
  if (!rest.starts_with("fd/") || rest.size() == 3) return -1;
  int n = 0;
  for (std::size_t i = 3; i < rest.size(); ++i) {
    // The bound is tested before the multiplication, so `n` stays at 10009 or below and cannot
    // overflow on a long run of digits.
    if (rest[i] < '0' || rest[i] > '9' || n > 1000) return -1;
    n = n * 10 + (rest[i] - '0');
  }
  return n;
}

}  // namespace

void hold_closed_std_descriptors() {
  const int modes[] = {O_WRONLY, O_RDONLY, O_RDONLY};
  // Goes upwards because open takes the lowest free number: with those below already filled, it
  // normally lands on `fd` itself and needs no dup2.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    int held = open("/dev/null", modes[fd]);
    if (held != -1 && held != fd) {
      dup2(held, fd);
      close(held);
    }
    held_descriptors |= 1 << fd;
  }
}

bool reaches_held_descriptor(const char* name) {
  if (held_descriptors == 0) return false;
  // Each link is followed as the kernel follows it, until the path names
  // a descriptor of this process or no link.
  std::string path = name;
  // The bound ends a circle of links, which then counts as not reaching a held descriptor.
  for (int hops = 0; hops < 40; ++hops) {
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the folder is resolved, so the last part stays a link. /dev/stdout leading to
    // /proc/self/fd/1 becomes /proc/PID/fd/1 on the next hop.
    char* real = realpath(folder.c_str(), nullptr);
    if (real == nullptr) return false;
    path = std::string(real) + (std::strcmp(real, "/") == 0 ? "" : "/") + base;
    std::free(real);
    // Must come before readlink, which would follow a held descriptor to /dev/null and lose its
    // number.
    int fd = proc_fd_number(path);
    // The range test comes first and keeps the shift within the width of an int.
    if (fd >= 0) return fd <= STDERR_FILENO && (held_descriptors & (1 << fd)) != 0;
    char target[PATH_MAX];
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n < 0) return false;
    target[n] = '\0';
    // A relative target counts from the link's folder: "fd/1" read at /dev/stdout gives /dev/fd/1.
    path = target[0] == '/' ? std::string(target) : path.substr(0, path.rfind('/') + 1) + target;
  }
  return false;
}

unsigned usable_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  // Used when the affinity call fails; this count may be 0 when unknown.
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

std::ptrdiff_t read_some(int fd, void* buffer, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(fd, buffer, n);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if (would_block(errno)) {
      // Waiting may change errno; if it fails, the caller gets the read's own error.
      int err = errno;
      if (wait_ready(fd, POLLIN)) continue;
      errno = err;
    }
    return -1;
  }
}

bool write_all(int fd, const void* bytes, std::size_t n) {
  // Set beforehand because a write that returns 0 leaves errno as it was, and a stale value would
  // be reported.
  errno = EIO;
  return write_fully(fd, bytes, n);
}

}  // namespace quib::host
