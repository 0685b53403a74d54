// SPDX-License-Identifier: MIT
// Loaded with LD_PRELOAD, makes every open with O_TMPFILE fail as it fails on
// a file system without unnamed files (FUSE, NFS, 9p): the programs then
// take their named fallback.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);

mode_t mode_of(int flags, va_list args) {
  // The caller passes a mode only with these flags; reading an absent argument would be undefined,
  // so 0 stands in.
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

bool refused(int flags) {
  // O_TMPFILE contains the O_DIRECTORY bit, so all its bits are compared; a plain folder open must
  // pass.
  if ((flags & O_TMPFILE) != O_TMPFILE) return false;
  errno = EOPNOTSUPP;
  return true;
}

template <class Fn>
Fn next(const char* name) {
  // RTLD_NEXT searches after this library. An ordinary lookup could find the wrapper itself and
  // recurse without end.
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = mode_of(flags, args);
  va_end(args);
  // Looked up once, on the first call, and before refused sets errno, so dlsym cannot disturb that
  // value.
  static const auto real = next<OpenFn>("open");
  return refused(flags) ? -1 : real(path, flags, mode);
}

// A separate symbol, called by programs built for 64-bit file offsets.
int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = mode_of(flags, args);
  va_end(args);
  static const auto real = next<OpenFn>("open64");
  return refused(flags) ? -1 : real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = mode_of(flags, args);
  va_end(args);
  static const auto real = next<OpenAtFn>("openat");
  // A refused call never reaches the real function, so nothing is created.
  return refused(flags) ? -1 : real(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = mode_of(flags, args);
  va_end(args);
  static const auto real = next<OpenAtFn>("openat64");
  return refused(flags) ? -1 : real(dir, path, flags, mode);
}
}
