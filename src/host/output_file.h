// SPDX-License-Identifier: MIT
// An output that replaces its file only when it is complete, and the folders
// below an output folder, opened without leaving it.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace quib::host {

// A new output on its way to the name `name` in a folder. It is written to a
// file without a name in that folder (O_TMPFILE), which is given the name
// only once the document is complete, so that nothing of it is left when the
// run stops on the way. Where the folder's file system has no such files, it
// is written under a temporary name ".quib-PID-N" in that folder, which is
// removed when the output is given up and, after remove_pending_on_signals,
// when the program is interrupted. The name is given by renaming in the
// folder's descriptor: a link of that name is replaced, never followed.
//
// The file's mode: a file that replaces an old one keeps the old one's
// permission bits (a private file stays private) and, where the owner may
// set it, its group; a new file has what the umask leaves of 0666, as any
// new file.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Gives up an output that was not committed: nothing of it is left.
  ~OutputFile();

  // Opens the file for `name` (one name, no slash) in the folder open as
  // `folder` (the descriptor is duplicated: the caller may close its own;
  // with `lent`, it is used as it is, and the caller keeps it open until
  // this output is committed or given up), with `old` the status of the
  // existing file of that name or null. Returns 0 or the errno value of the
  // failure.
  int open(int folder, const std::string& name, const struct stat* old, bool lent = false);
  // The same for the path `dest`, the name of a regular file or of none (not
  // a link: the caller resolves it); its folder is found by the path.
  int open(const std::string& dest, const struct stat* old);
  int fd() const { return fd_; }

  // Closes the complete file and gives it its name, replacing an old file of
  // that name in one step. Returns 0 or the errno value of the failure, after
  // which nothing of the output is left and an old file is as it was.
  int commit();

 private:
  int fd_ = -1;
  int folder_ = -1;
  bool own_folder_ = true;  // folder_ is this output's own descriptor
  std::string name_;
  std::string temp_;  // the file's name in the folder while it has one of its own
  bool replaces_ = false;
};

// Opens the folder `path` below the folder open as `top` (a relative path of
// names without "." or ".."; empty: `top` itself), one name at a time, each
// opened without following a link: a folder that is a link is taken only
// when it leads to a folder below `top`, and refused with EXDEV otherwise.
// With `make`, a missing folder is made. Returns a descriptor (O_PATH) of the
// folder, or -1 with errno set; `failed_at` is then the part of `path` up to
// the folder that failed.
int open_folder_below(int top, std::string_view path, bool make, std::string& failed_at);

// From now on SIGINT, SIGTERM, SIGHUP and SIGQUIT end the program, as they do
// by default, only after the named files of the outputs on their way are
// removed. Call it before any other thread is started: it blocks those
// signals in the calling thread, and a thread of its own waits for them.
void remove_pending_on_signals();

}  // namespace quib::host
