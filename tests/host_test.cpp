// SPDX-License-Identifier: MIT
// The host floor of the programs: standard descriptors closed at the start,
// the read and write loops, and outputs replaced only when complete.
#include "host/host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "host/output_file.h"
#include "test_support.h"

namespace quib {
namespace {

std::string list_dir(const std::string& dir) {
  std::string names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names += e.path().filename().string() + " ";
  return names;
}

unsigned mode_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
}

// A new file takes the umask; a replaced one keeps the old one's mode; an
// output given up leaves nothing, and an old file as it was.
TEST(OutputFile, ReplacesOnlyWhenComplete) {
  test::ScratchDir dir;
  std::string dest = dir.file("out.txt");
  mode_t old_mask = umask(027);
  {
    host::OutputFile out;
    ASSERT_EQ(out.open(dest, nullptr), 0);
    ASSERT_TRUE(host::write_all(out.fd(), "new\n", 4));
    EXPECT_EQ(list_dir(dir.path), "") << "visible before it is complete";
    ASSERT_EQ(out.commit(), 0);
  }
  EXPECT_EQ(test::read_file(dest), "new\n");
  EXPECT_EQ(mode_of(dest), 0640u);

  chmod(dest.c_str(), 0604);
  struct stat old {};
  ASSERT_EQ(stat(dest.c_str(), &old), 0);
  {
    host::OutputFile out;
    ASSERT_EQ(out.open(dest, &old), 0);
    ASSERT_TRUE(host::write_all(out.fd(), "half", 4));
  }  // given up
  EXPECT_EQ(test::read_file(dest), "new\n");
  {
    host::OutputFile out;
    ASSERT_EQ(out.open(dest, &old), 0);
    ASSERT_TRUE(host::write_all(out.fd(), "replaced\n", 9));
    ASSERT_EQ(out.commit(), 0);
  }
  umask(old_mask);
  EXPECT_EQ(test::read_file(dest), "replaced\n");
  EXPECT_EQ(mode_of(dest), 0604u);
  EXPECT_EQ(list_dir(dir.path), "out.txt ");

  host::OutputFile missing;
  EXPECT_EQ(missing.open(dir.file("no/such/folder/x"), nullptr), ENOENT);
}

// The name is given in the folder's descriptor: a link of that name is
// replaced, and the file it pointed to is left as it was.
TEST(OutputFile, ReplacesALinkWithoutFollowingIt) {
  test::ScratchDir dir;
  std::filesystem::create_directory(dir.file("out"));
  test::write_file(dir.file("outside.txt"), "keep\n");
  std::filesystem::create_symlink("../outside.txt", dir.file("out/x.txt"));
  int folder = open(dir.file("out").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  {
    host::OutputFile out;
    ASSERT_EQ(out.open(folder, "x.txt", nullptr), 0);
    close(folder);  // the output keeps its own
    ASSERT_TRUE(host::write_all(out.fd(), "new\n", 4));
    ASSERT_EQ(out.commit(), 0);
  }
  EXPECT_EQ(test::read_file(dir.file("outside.txt")), "keep\n");
  EXPECT_FALSE(std::filesystem::is_symlink(dir.file("out/x.txt")));
  EXPECT_EQ(test::read_file(dir.file("out/x.txt")), "new\n");
}

// Folders below a top one, name by name: made where asked, links taken only
// where they stay below the top.
TEST(OpenFolderBelow, NeverLeavesTheTopFolder) {
  test::ScratchDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir.file("top/real/deep"));
  fs::create_directories(dir.file("elsewhere"));
  test::write_file(dir.file("top/file"), "");
  fs::create_symlink("real", dir.file("top/inside"));
  fs::create_symlink("../elsewhere", dir.file("top/outside"));
  fs::create_symlink("../../elsewhere", dir.file("top/real/up"));
  int top = open(dir.file("top").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(top, 0);
  struct Case {
    const char* path;
    bool make;
    int err;  // 0: opened
    const char* failed_at;
  };
  for (const Case& c : {Case{"", false, 0, ""}, Case{"real/deep", false, 0, ""}, Case{"inside/deep", false, 0, ""},
                        Case{"new/newer", false, ENOENT, "new"}, Case{"new/newer", true, 0, ""},
                        Case{"outside", true, EXDEV, "outside"}, Case{"real/up/x", true, EXDEV, "real/up"},
                        Case{"file/x", true, ENOTDIR, "file"}}) {
    std::string failed_at;
    int fd = host::open_folder_below(top, c.path, c.make, failed_at);
    EXPECT_EQ(fd < 0 ? errno : 0, c.err) << c.path;
    EXPECT_EQ(failed_at, c.failed_at) << c.path;
    if (fd >= 0) close(fd);
  }
  close(top);
  EXPECT_TRUE(fs::is_directory(dir.file("top/new/newer")));
  EXPECT_TRUE(fs::is_empty(dir.file("elsewhere")));
}

// In a child whose standard output is closed: the guard holds it, and the
// paths that reach it are told from other paths to the same /dev/null.
TEST(StdDescriptors, ClosedOnesAreHeldAndRecognised) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(STDOUT_FILENO);
    host::hold_closed_std_descriptors();
    int fails = 0;
    int mode = fcntl(STDOUT_FILENO, F_GETFL);
    fails += mode == -1 || (mode & O_ACCMODE) != O_RDONLY;
    fails += write(STDOUT_FILENO, "x", 1) != -1;
    for (const char* held : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "/proc/self/../self/fd/1"})
      fails += !host::reaches_held_descriptor(held);
    for (const char* other : {"/dev/null", "/dev/stderr", "/dev/fd/0", "/tmp", "no-such-file"})
      fails += host::reaches_held_descriptor(other);
    _exit(fails);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(host::reaches_held_descriptor("/dev/stdout")) << "nothing is held in this process";
}

// Non-blocking descriptors are waited on: a full pipe on the write side, an
// empty one on the read side.
TEST(ReadWriteLoops, WaitOnNonBlockingDescriptors) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  std::string sent(1 << 20, 'q');
  std::string got;
  std::thread reader([&] {
    char buf[4096];
    for (std::ptrdiff_t n; (n = host::read_some(fds[0], buf, sizeof buf)) > 0;)
      got.append(buf, static_cast<std::size_t>(n));
  });
  EXPECT_TRUE(host::write_all(fds[1], sent.data(), sent.size()));
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_FALSE(host::write_all(fds[1], "x", 1));
  EXPECT_EQ(errno, EBADF);
  EXPECT_GE(host::usable_cores(), 1u);
}

}  // namespace
}  // namespace quib
