// SPDX-License-Identifier: MIT
// The host floor of the programs and the bindings: what they need of the
// system around a conversion, written once. Nothing here is part of the
// library's interface.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace quib::host {

// A standard descriptor that is closed when a program starts would be taken
// by the first file it opens, and messages or a document meant for it would
// land in that file. Each closed one is held by /dev/null, opened the wrong
// way round so that using it fails as using the closed one would have.
// Called once, first thing in main.
void hold_closed_std_descriptors();

// Whether the path `name` reaches, through /dev/stdout, /dev/fd/N or
// /proc/self/fd/N, a standard descriptor that was closed when the program
// started: opening it would open the /dev/null that holds it, and the
// document would vanish.
bool reaches_held_descriptor(const char* name);

// Whether two files are one, by device and inode.
inline bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The cores this process may run on (as taskset or a container limits them),
// at least one.
unsigned usable_cores();

// Reads up to `n` bytes of `fd` into `buffer`. A read that a signal
// interrupts is made again, and a non-blocking descriptor with nothing to
// read is waited on. Returns the bytes read, 0 at the end, or -1 with errno
// set after a real error.
std::ptrdiff_t read_some(int fd, void* buffer, std::size_t n);

// Writes all `n` bytes to `fd`, going on after short writes, interrupted
// writes and a full non-blocking descriptor. False, with errno set (EIO for
// a write that wrote nothing), on any other failure.
bool write_all(int fd, const void* bytes, std::size_t n);

}  // namespace quib::host
