// SPDX-License-Identifier: MIT
#include "app/app_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "app/document.h"
#include "app/module_directory.h"
#include "tests/support/files.h"

using namespace app;

namespace {

// Each row gives a full path and the folder expected from it, slash included. The two long rows
// sit on either side of the limit of the 256-byte buffer: 253 letters make a folder of 255
// characters, which just leaves room for the terminating NUL.
TEST(ModuleDirectory, IsTheFolderUpToTheLastSlash) {
  struct Case { std::string path, directory; };
  const Case cases[] = {
      {"/opt/tools/parquetta", "/opt/tools/"},
      {"/parquetta", "/"},
      {"//server/share/tools/parquetta", "//server/share/tools/"},
      {"parquetta", ""},
      {"/" + std::string(254, 'a') + "/x", ""},   // 256 bytes of folder do not fit
      {"/" + std::string(253, 'a') + "/x", "/" + std::string(253, 'a') + "/"},
  };
  for (const Case& c : cases) {
    char out[256];
    // Filling the buffer with letters first means an empty result has to be written by the call; a
    // buffer left untouched would not read as "".
    std::memset(out, 'z', sizeof out);
    directoryOfPath(c.path.c_str(), out);
    EXPECT_EQ(std::string(out), c.directory) << c.path;
  }
}

// The folder is changed in place in a 256-byte array. 254 characters plus a slash and the NUL fill
// it exactly; 255 leave no room for the slash, and the result is then emptied.
TEST(ModuleDirectory, GetsOneTrailingSlashOrNothingWhenItDoesNotFit) {
  struct Case { std::string directory, expected; };
  const Case cases[] = {
      {"/tmp", "/tmp/"}, {"/tmp/", "/tmp/"}, {"/", "/"}, {"", ""},
      {std::string(254, 'a'), std::string(254, 'a') + "/"},
      {std::string(255, 'a'), ""},
  };
  for (const Case& c : cases) {
    char directory[256] = {};
    std::strcpy(directory, c.directory.c_str());
    ensureTrailingSlash(directory);
    EXPECT_EQ(std::string(directory), c.expected) << c.directory;
  }
}

TEST(ModuleDirectory, IsTheRunningExecutablesFolder) {
  char exe[PATH_MAX] = {};
  // readlink does not terminate what it writes, so one byte of the zeroed array is held back to
  // end the string.
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  std::string expected(exe);
  // Keeps the last slash: for "/a/b/t" rfind gives 4 and the string is cut to 5 characters,
  // "/a/b/".
  expected.resize(expected.rfind('/') + 1);
  findModuleDirectory();
  EXPECT_EQ(std::string(g_moduleDirectory), expected);
}

// firstSaveDirectory in a child process that works in `workDirectory`, as an ordinary user when
// the tests run as root (root may write anywhere, so no folder would be closed to it).
std::string firstSaveDirectoryInChild(const std::string& moduleDirectory, const std::string& workDirectory) {
  int channel[2];
  if (pipe(channel) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(channel[0]);
    if (chdir(workDirectory.c_str()) != 0) _exit(126);
    // The group goes first, because a process that has given up root may no longer change it.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
    char out[256];
    firstSaveDirectory(moduleDirectory.c_str(), out);
    const std::size_t length = std::strlen(out);
    // _exit ends the child without running the exit handlers or flushing the stdio buffers it
    // inherited from the test program. An empty answer writes 0 bytes and still counts as success.
    _exit(write(channel[1], out, length) == static_cast<ssize_t>(length) ? 0 : 125);
  }
  // The parent has to close its own write end, or the read loop below would never see end of file.
  close(channel[1]);
  std::string result;
  char buffer[256];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<std::size_t>(n));
  close(channel[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // The status is printed raw: an exit code of 126, a failed set-up step, shows as 32256 (126 *
  // 256). The text then fails the caller's comparison.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed with " + std::to_string(status);
  return result;
}

class FirstSaveDirectory : public testsupport::TempFolderTest {};

TEST_F(FirstSaveDirectory, TheProgramsFolderUnlessItIsClosedToTheUser) {
  const std::string top = dir_.string();
  const std::string open = top + "/open/", closed = top + "/closed/", work = top + "/work";
  for (const std::string& d : {open, closed, work}) ASSERT_EQ(mkdir(d.c_str(), 0777), 0) << d;
  // The child may run as another user, who must be able to pass through the top folder to reach
  // those inside it. chmod is used because the umask can take bits from the mode given to mkdir.
  ASSERT_EQ(chmod(top.c_str(), 0755), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  ASSERT_EQ(chmod(closed.c_str(), 0555), 0);  // as /usr/bin is to its users
  ASSERT_EQ(chmod(work.c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::string moduleDirectory;
    std::string expected;
  };
  // Only a folder that exists and refuses writing is replaced by the working folder, which gains a
  // trailing slash. A missing folder and an empty name come back unchanged.
  const Case cases[] = {
      {"a folder the user may write", open, open},
      {"a folder closed to the user", closed, work + "/"},
      {"a folder that is gone", top + "/gone/", top + "/gone/"},
      {"no folder at all", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(firstSaveDirectoryInChild(c.moduleDirectory, work), c.expected) << c.name;
}

TEST(AppState, ConstructionSetsThePathsAndDefaultsAndBuildsNoImage) {
  findModuleDirectory();
  AppState state;
  EXPECT_EQ(std::string(state.saveDirectory), std::string(g_moduleDirectory));
  EXPECT_EQ(std::string(state.lastSavePath), std::string(g_moduleDirectory) + "Untitled.bmp");
  EXPECT_EQ(state.hasImage, 0);
  EXPECT_FALSE(state.image.pixels);
  EXPECT_FALSE(state.image.bitmap);
  EXPECT_FALSE(state.thumbnail.bitmap);
  EXPECT_EQ(state.bitmapWidth, 512);
  EXPECT_EQ(state.bitmapHeight, 512);
  EXPECT_STREQ(state.text, "12345678");
  EXPECT_EQ(state.textLength, 8);
  EXPECT_STREQ(state.fontFace, "Times New Roman");
  EXPECT_TRUE(state.textFont);
  // renderDocument takes no arguments and reaches the state through this global, which is cleared
  // again before the local state goes away.
  g_state = &state;
  EXPECT_EQ(renderDocument(), 0);
  g_state = nullptr;
}

TEST(AppState, ALongModuleDirectoryLeavesTheSavePathEmptyRatherThanCutShort) {
  const std::string saved(g_moduleDirectory);
  // With the 12 characters of "Untitled.bmp" the path would come to 263, while the folder alone is
  // still kept whole.
  const std::string longDirectory = "/" + std::string(249, 'd') + "/";  // 251 characters
  std::strcpy(g_moduleDirectory, longDirectory.c_str());
  {
    AppState state;
    EXPECT_EQ(std::string(state.saveDirectory), longDirectory);
    EXPECT_STREQ(state.lastSavePath, "");
  }
  // The folder is shared by the whole test program, so the saved value is put back for later
  // tests.
  std::strcpy(g_moduleDirectory, saved.c_str());
}

TEST(AppState, TheTextFontFollowsTheFontSettings) {
  AppState state;
  ASSERT_TRUE(state.textFont);
  EXPECT_EQ(state.textFont->description().height, -64);
  EXPECT_EQ(state.textFont->description().weight, 700);
  EXPECT_STREQ(state.textFont->description().faceName, "Times New Roman");
  state.releaseTextFont();
  EXPECT_FALSE(state.textFont);
  state.releaseTextFont();  // releasing twice is harmless
}

}  // namespace
