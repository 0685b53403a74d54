// SPDX-License-Identifier: MIT
// An output that replaces its file only when it is complete.
#pragma once

#include <sys/stat.h>

#include <string>

namespace quib::host {

// A new output on its way to the name `dest`. It is written to a file
// without a name in the folder of `dest` (O_TMPFILE), which is given the
// name only once the document is complete, so that nothing of it is left
// when the run stops on the way. Where the folder's file system has no such
// files, it is written under a temporary name ".quib-PID-N" in that folder,
// which is removed when the output is given up and, after
// remove_pending_on_signals, when the program is interrupted.
//
// The file's mode: a file that replaces an old one keeps the old one's
// permission bits (a private file stays private); a new file has what the
// umask leaves of 0666, as any new file.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Gives up an output that was not committed: nothing of it is left.
  ~OutputFile();

  // Opens the file for `dest`, the name of a regular file or of none (not a
  // link: the caller resolves it), with `old` the status of the existing
  // file or null. Returns 0 or the errno value of the failure.
  int open(const std::string& dest, const struct stat* old);
  int fd() const { return fd_; }

  // Closes the complete file and gives it its name, replacing an old file of
  // that name in one step. Returns 0 or the errno value of the failure, after
  // which nothing of the output is left and an old file is as it was.
  int commit();

 private:
  int fd_ = -1;
  std::string dest_;
  std::string temp_;  // the file's name while it has one of its own
  bool replaces_ = false;
};

// From now on SIGINT, SIGTERM and SIGHUP end the program, as they do by
// default, only after the named files of the outputs on their way are
// removed. Call it before any other thread is started: it blocks those
// signals in the calling thread, and a thread of its own waits for them.
void remove_pending_on_signals();

}  // namespace quib::host
