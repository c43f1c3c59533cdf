// SPDX-License-Identifier: MIT
// The one file writer: what the folder holds before, during and after a write, what a replaced
// file keeps, where links lead, what signals leave, and how several files are committed as one.
#include "output/safe_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/files.h"

using namespace output;

namespace fs = std::filesystem;

// Stand-ins for the system calls that a commit makes, linked into this test program ahead of the
// C library's: each does the real call, and while a test asks for it, records what the folder
// holds at that moment or sends the signal that arrives right after it.
namespace {
std::atomic<bool> g_watchFsync{false};
std::string g_watchedFolder;
std::vector<std::string> g_hiddenAtFsync;  // hidden names seen while a file was made durable
std::atomic<int> g_signalAfterRename{0};
std::atomic<int> g_fileSyncs{0};    // fsync of a regular file, and of a folder
std::atomic<int> g_folderSyncs{0};
std::atomic<int> g_writeBehinds{0};  // sync_file_range
struct Reservation {
  int mode;
  off64_t offset;
  off64_t bytes;
};
std::vector<Reservation> g_reservations;  // fallocate

void noteHiddenNames(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(g_watchedFolder, ignored))
    if (entry.path().filename().string().rfind(".parquetta-", 0) == 0)
      g_hiddenAtFsync.push_back(entry.path().filename().string());
}

void signalAfterRename() {
  const int signal = g_signalAfterRename.exchange(0);
  if (signal != 0) ::raise(signal);
}
}  // namespace

extern "C" int fsync(int fd) {
  if (g_watchFsync) noteHiddenNames(fd);
  struct stat info {};
  if (::fstat(fd, &info) == 0) ++(S_ISDIR(info.st_mode) ? g_folderSyncs : g_fileSyncs);
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int sync_file_range(int fd, off64_t offset, off64_t bytes, unsigned int flags) {
  ++g_writeBehinds;
  return static_cast<int>(::syscall(SYS_sync_file_range, fd, offset, bytes, flags));
}

extern "C" int fallocate(int fd, int mode, off64_t offset, off64_t bytes) {
  g_reservations.push_back({mode, offset, bytes});
  return static_cast<int>(::syscall(SYS_fallocate, fd, mode, offset, bytes));
}

// While a test names a file here, the name that a path look-up is about to open (O_PATH) is
// replaced by that file first, as another writer would replace it at that moment.
std::string g_swapInOnOpen;

extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if ((flags & O_PATH) != 0 && !g_swapInOnOpen.empty()) {
    ::syscall(SYS_renameat2, AT_FDCWD, g_swapInOnOpen.c_str(), AT_FDCWD, path, 0);
    g_swapInOnOpen.clear();
  }
  return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

extern "C" int renameat(int from, const char* fromName, int to, const char* toName) {
  const int done = static_cast<int>(::syscall(SYS_renameat2, from, fromName, to, toName, 0));
  signalAfterRename();
  return done;
}

extern "C" int renameat2(int from, const char* fromName, int to, const char* toName, unsigned flags) {
  const int done = static_cast<int>(::syscall(SYS_renameat2, from, fromName, to, toName, flags));
  signalAfterRename();
  return done;
}

namespace {

using Names = std::vector<std::string>;

using testsupport::readText;

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

bool appendText(SafeFile& file, const std::string& text) { return file.append(text.data(), text.size()); }

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Whether the folder's filesystem offers unnamed temporary files.
bool offersUnnamedFiles(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Runs `body` in a child process (as user 65534 when `ordinaryUser` and run as root) and gives
// its exit status: 0 when its checks held. 125 means the child could not become that user.
enum class RunAs { Self, OrdinaryUser };
int inChild(RunAs runAs, const std::function<bool()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (runAs == RunAs::OrdinaryUser && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(125);
    ::_exit(body() && !::testing::Test::HasFailure() ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class SafeFileTest : public testsupport::TempFolderTest {
 protected:
  // Every name in `folder` (the test folder by default), hidden ones included, sorted.
  Names names(const fs::path& folder = {}) const {
    Names out;
    for (const auto& entry : fs::directory_iterator(folder.empty() ? dir_ : folder))
      out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

struct Kind {
  const char* name;
  SafeFile::Temporary temporary;
};
const Kind kKinds[] = {{"unnamed", SafeFile::Temporary::Unnamed}, {"named", SafeFile::Temporary::Named}};

TEST_F(SafeFileTest, ANewFileAppearsWholeAtCommitAndNotBefore) {
  const bool unnamedOffered = offersUnnamedFiles(dir_);
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    const fs::path path = dir_ / "new.bmp";
    fs::remove(path);
    {
      SafeFile file(path.string(), kind.temporary);
      ASSERT_TRUE(file.ok()) << std::strerror(file.error());
      EXPECT_TRUE(file.seekable());
      EXPECT_EQ(file.unnamedTemporary(), kind.temporary == SafeFile::Temporary::Unnamed && unnamedOffered);
      // Out of order, as a format that fills in its header last.
      EXPECT_TRUE(appendText(file, "?ello, "));
      EXPECT_TRUE(appendText(file, "world"));
      EXPECT_TRUE(file.writeAt(0, "H", 1));
      EXPECT_FALSE(fs::exists(path)) << "the name appeared before the commit";
      if (kind.temporary == SafeFile::Temporary::Unnamed && unnamedOffered) {
        EXPECT_EQ(names(), Names{}) << "the temporary has a name where the filesystem offers unnamed ones";
      } else {
        EXPECT_EQ(names().size(), 1u) << "one named temporary beside the destination";
      }
      EXPECT_TRUE(file.commit()) << std::strerror(file.error());
      EXPECT_TRUE(file.committed());
      EXPECT_EQ(readText(path), "Hello, world");
      EXPECT_EQ(names(), Names{"new.bmp"});
    }
    EXPECT_EQ(names(), Names{"new.bmp"}) << "the destructor removed a committed file";
    EXPECT_EQ(modeOf(path), 0666 & ~currentUmask()) << "a new file gets the umask's mode";
  }
}

// Pieces gathered into one write land one after the other from the offset, however many there
// are and with empty ones among them.
TEST_F(SafeFileTest, GatheredPiecesLandInOrder) {
  const fs::path path = dir_ / "gathered.bin";
  std::string expected = "head:";
  std::vector<std::string> texts;
  for (int i = 0; i < 19; ++i) texts.push_back(i % 4 == 3 ? std::string() : std::string(1 + i * 37, static_cast<char>('a' + i)));
  std::vector<struct iovec> pieces;
  for (std::string& text : texts) {
    pieces.push_back({text.data(), text.size()});
    expected += text;
  }
  {
    SafeFile file(path.string());
    ASSERT_TRUE(file.ok());
    EXPECT_TRUE(appendText(file, "head:"));
    EXPECT_TRUE(file.writeAt(5, pieces.data(), static_cast<int>(pieces.size())));
    EXPECT_TRUE(file.writeAt(expected.size(), pieces.data(), 0)) << "no pieces: nothing to write";
    EXPECT_TRUE(file.commit()) << std::strerror(file.error());
  }
  EXPECT_EQ(readText(path), expected);
}

// A file that replaces another is durable before it takes the name, its folder after; a new name
// is left to the kernel unless Sync::Always asks for the same. Every case writes the same bytes.
TEST_F(SafeFileTest, OnlyAReplacementOrSyncAlwaysIsSynced) {
  struct Case {
    const char* name;
    bool existing;
    bool appears;  // made by someone else after the SafeFile, before the commit
    SafeFile::Sync sync;
    bool synced;
  } cases[] = {
      {"a new name", false, false, SafeFile::Sync::Replacing, false},
      {"a new name, Sync::Always", false, false, SafeFile::Sync::Always, true},
      {"a replacement", true, false, SafeFile::Sync::Replacing, true},
      {"a replacement, Sync::Always", true, false, SafeFile::Sync::Always, true},
      {"a name taken meanwhile", false, true, SafeFile::Sync::Replacing, true},
  };
  const std::string large(1 << 20, 'x');  // past the size at which writes are sent on at once
  for (const Kind& kind : kKinds)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
      const fs::path path = dir_ / "out.bmp";
      fs::remove(path);
      if (c.existing) writeText(path, "old");
      g_fileSyncs = g_folderSyncs = g_writeBehinds = 0;
      {
        SafeFile file(path.string(), kind.temporary, c.sync);
        ASSERT_TRUE(file.ok()) << std::strerror(file.error());
        ASSERT_TRUE(file.append(large.data(), large.size()));
        if (c.appears) writeText(path, "theirs");
        ASSERT_TRUE(file.commit()) << std::strerror(file.error());
      }
      EXPECT_EQ(g_fileSyncs > 0, c.synced) << g_fileSyncs << " syncs of the file";
      EXPECT_EQ(g_folderSyncs > 0, c.synced) << g_folderSyncs << " syncs of the folder";
      // Sent on at once only when the file was known to need the sync from the start.
      EXPECT_EQ(g_writeBehinds > 0, c.synced && !c.appears) << g_writeBehinds << " writes sent on at once";
      EXPECT_EQ(readText(path), large);
      EXPECT_EQ(names(), Names{"out.bmp"});
    }
}

// Another writer that replaces the file between the look that followed the links and the one
// the kernel makes: refused, with a reason that says so, and the other writer's file kept.
TEST_F(SafeFileTest, AFileReplacedWhileItIsReachedIsRefusedAsAnotherWritersWork) {
  const fs::path path = dir_ / "out.png";
  writeText(path, "old");
  writeText(dir_ / "theirs", "their file");
  g_swapInOnOpen = (dir_ / "theirs").string();
  {
    SafeFile file(path.string());
    g_swapInOnOpen.clear();
    EXPECT_FALSE(file.ok());
    EXPECT_EQ(file.error(), EAGAIN);
    EXPECT_EQ(file.reason(), "another program is writing the same file at the same time");
  }
  EXPECT_EQ(readText(path), "their file");
  EXPECT_EQ(names(), Names{"out.png"});
}

TEST_F(SafeFileTest, AnAbandonedOrFailedWriteChangesNothing) {
  const std::string old = "the previous image";
  for (const Kind& kind : kKinds) {
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(std::string(kind.name) + (existing ? ", over an existing file" : ", a new file"));
      const fs::path path = dir_ / "out.bmp";
      fs::remove(path);
      if (existing) writeText(path, old);
      const Names before = names();
      {
        SafeFile file(path.string(), kind.temporary);
        ASSERT_TRUE(file.ok());
        EXPECT_TRUE(appendText(file, std::string(10000, 'x')));
      }
      EXPECT_EQ(names(), before) << "abandoned";
      if (existing) {
        EXPECT_EQ(readText(path), old);
      }

      // A write that fails part-way: the file-size limit, in a child so that it ends with it.
      const int status = inChild(RunAs::Self, [&] {
        // SIGXFSZ keeps its default here: the write must come back as EFBIG, not end the child.
        const rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
        SafeFile file(path.string(), kind.temporary);
        EXPECT_TRUE(file.ok());
        EXPECT_TRUE(appendText(file, std::string(1000, 'a')));
        EXPECT_FALSE(appendText(file, std::string(10000, 'b')));
        EXPECT_EQ(file.error(), EFBIG);
        // The first reason stays; every later call fails at once.
        EXPECT_FALSE(appendText(file, "c"));
        EXPECT_FALSE(file.writeAt(0, "d", 1));
        EXPECT_FALSE(file.commit());
        EXPECT_EQ(file.error(), EFBIG);
        return true;
      });
      EXPECT_EQ(status, 0) << "the failing write's checks (see above)";
      EXPECT_EQ(names(), before) << "after a failed write";
      if (existing) {
        EXPECT_EQ(readText(path), old);
      }
    }
  }
}

TEST_F(SafeFileTest, AReplacedFileKeepsItsPermissionBits) {
  const mode_t modes[] = {0600, 0640, 0604, 0660, 0755, 0700, 0644, 0666};
  const fs::path path = dir_ / "out.bmp";
  for (const Kind& kind : kKinds) {
    for (const mode_t mode : modes) {
      SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(mode));
      writeText(path, "old");
      ASSERT_EQ(::chmod(path.c_str(), mode), 0);
      SafeFile file(path.string(), kind.temporary);
      ASSERT_TRUE(file.ok());
      ASSERT_TRUE(appendText(file, "new"));
      ASSERT_TRUE(file.commit());
      EXPECT_EQ(readText(path), "new");
      EXPECT_EQ(modeOf(path), mode);
    }
  }
}

TEST_F(SafeFileTest, AReplacedFileKeepsItsOwnerAndGroupWhenRunAsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const fs::path path = dir_ / "theirs.bmp";
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    writeText(path, "old");
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    SafeFile file(path.string(), kind.temporary);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(appendText(file, "new"));
    ASSERT_TRUE(file.commit());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(readText(path), "new");
  }
}

TEST_F(SafeFileTest, SymbolicLinksAreFollowedAndStayLinks) {
  fs::create_directory(dir_ / "real");
  fs::create_directory(dir_ / "links");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link (in the test folder) -> its text
    std::string written;  // the path handed to SafeFile, in the test folder
    std::string target;   // the file that must get the bytes, in the test folder
    bool targetExists;
  };
  const std::string absolute = (dir_ / "real" / "abs.bmp").string();
  const Case cases[] = {
      {"a relative link", {{"links/rel.bmp", "../real/rel.bmp"}}, "links/rel.bmp", "real/rel.bmp", true},
      {"an absolute link", {{"links/abs.bmp", absolute}}, "links/abs.bmp", "real/abs.bmp", true},
      {"a chain of two links",
       {{"links/first.bmp", "second.bmp"}, {"links/second.bmp", "../real/chain.bmp"}},
       "links/first.bmp", "real/chain.bmp", true},
      {"a link to a name still free", {{"links/new.bmp", "../real/new.bmp"}}, "links/new.bmp", "real/new.bmp", false},
      {"a link reached through a linked folder", {{"links/folder", "../real"}}, "links/folder/dir.bmp", "real/dir.bmp", true},
  };
  for (const Case& c : cases) {
    for (const Kind& kind : kKinds) {
      SCOPED_TRACE(std::string(c.name) + ", " + kind.name);
      for (const auto& [link, text] : c.links) {
        fs::remove(dir_ / link);
        fs::create_symlink(text, dir_ / link);
      }
      fs::remove(dir_ / c.target);
      if (c.targetExists) writeText(dir_ / c.target, "old");
      const Names realBefore = names(dir_ / "real");
      SafeFile file((dir_ / c.written).string(), kind.temporary);
      ASSERT_TRUE(file.ok()) << std::strerror(file.error());
      ASSERT_TRUE(appendText(file, "new"));
      ASSERT_TRUE(file.commit()) << std::strerror(file.error());
      for (const auto& [link, text] : c.links) {
        EXPECT_TRUE(fs::is_symlink(dir_ / link)) << link << " is no longer a link";
        EXPECT_EQ(fs::read_symlink(dir_ / link).string(), text) << link;
      }
      EXPECT_EQ(readText(dir_ / c.target), "new");
      Names expected = realBefore;
      if (!c.targetExists) expected.push_back(fs::path(c.target).filename().string());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(names(dir_ / "real"), expected) << "the target's folder holds something else";
    }
  }
  // A loop of links is refused as the kernel refuses it.
  fs::create_symlink("loop-b", dir_ / "links" / "loop-a");
  fs::create_symlink("loop-a", dir_ / "links" / "loop-b");
  SafeFile loop((dir_ / "links" / "loop-a").string());
  EXPECT_FALSE(loop.ok());
  EXPECT_EQ(loop.error(), ELOOP);
}

// The given name gets the new file; the file's other names keep the old contents (see the header).
TEST_F(SafeFileTest, AHardLinkedFileIsReplacedUnderTheGivenNameOnly) {
  const fs::path path = dir_ / "out.bmp";
  const fs::path other = dir_ / "other-name.bmp";
  writeText(path, "old");
  fs::create_hard_link(path, other);
  SafeFile file(path.string());
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(appendText(file, "new"));
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(readText(path), "new");
  EXPECT_EQ(readText(other), "old");
  EXPECT_EQ(fs::hard_link_count(path), 1u);
  EXPECT_EQ(fs::hard_link_count(other), 1u);
}

// The folder would let the name be replaced, but the file itself may not be written.
TEST_F(SafeFileTest, AFileTheUserMayNotWriteIsRefused) {
  const fs::path path = dir_ / "read-only.bmp";
  writeText(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    const int status = inChild(RunAs::OrdinaryUser, [&] {
      SafeFile file(path.string(), kind.temporary);
      EXPECT_FALSE(file.ok());
      EXPECT_EQ(file.error(), EACCES);
      EXPECT_FALSE(appendText(file, "new"));
      EXPECT_FALSE(file.commit());
      return true;
    });
    ASSERT_NE(status, 125) << "could not become an ordinary user";
    EXPECT_EQ(status, 0) << "the ordinary user's checks (see above)";
    EXPECT_EQ(readText(path), "old");
    EXPECT_EQ(names(), Names{"read-only.bmp"});
  }
}

TEST_F(SafeFileTest, FoldersAndMissingFoldersAreRefused) {
  fs::create_directory(dir_ / "folder");
  struct Case {
    const char* name;
    std::string path;
    int error;
  };
  const Case cases[] = {
      {"an empty path", "", ENOENT},
      {"a folder", (dir_ / "folder").string(), EISDIR},
      {"a name ending in a slash", (dir_ / "new.bmp").string() + "/", EISDIR},
      {"a folder that does not exist", (dir_ / "missing" / "a.bmp").string(), ENOENT},
      {"a file taken for a folder", (dir_ / "file.bmp" / "a.bmp").string(), ENOTDIR},
      {"a name too long", (dir_ / std::string(300, 'n')).string(), ENAMETOOLONG},
  };
  writeText(dir_ / "file.bmp", "old");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SafeFile file(c.path);
    EXPECT_FALSE(file.ok());
    EXPECT_EQ(file.error(), c.error) << std::strerror(file.error());
    EXPECT_FALSE(file.commit());
  }
  EXPECT_EQ(names(), (Names{"file.bmp", "folder"}));
  EXPECT_EQ(names(dir_ / "folder"), Names{});
}

// As the kernel's fs.protected_symlinks does, whether or not it is switched on: a link that
// another user planted in a shared sticky folder does not lead a writer to its files.
TEST_F(SafeFileTest, ALinkPlantedByAnotherUserInASharedFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant links as another user (user 65534)";
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const fs::path shared = dir_ / "shared";
  const fs::path plain = dir_ / "plain";
  const fs::path victim = dir_ / "victim";
  for (const auto& [folder, mode] : {std::pair{shared, 01777}, {plain, 0777}, {victim, 0755}}) {
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), static_cast<mode_t>(mode)), 0);
  }
  const fs::path config = victim / "config";
  // The rule holds for every link on the way, as the kernel's does: a link to a folder in the
  // middle of the path, and a link whose target goes through one.
  struct Case {
    const char* name;
    fs::path link;
    fs::path target;
    RunAs plantedBy;
    bool followed;
    fs::path opened = {};  // the path written; empty: the link itself
    fs::path refused = {};  // the link refusedLink() names; empty: the link itself
  };
  const fs::path through = shared / "folder-link";
  const Case cases[] = {
      {"another user's link in a shared folder", shared / "out.bmp", config, RunAs::OrdinaryUser, false},
      {"another user's link there to a name still free", shared / "new.bmp", victim / "new", RunAs::OrdinaryUser, false},
      {"the folder owner's link there", shared / "own.bmp", config, RunAs::Self, true},
      {"another user's link in a folder without the sticky bit", plain / "out.bmp", config, RunAs::OrdinaryUser, true},
      {"another user's link to a folder, in the middle of the path", through, victim, RunAs::OrdinaryUser, false,
       through / "config"},
      {"the same to a name still free", through, victim, RunAs::OrdinaryUser, false, through / "new"},
      {"the same past a dot-dot", through, victim, RunAs::OrdinaryUser, false, plain / ".." / "shared" / "folder-link" / "config",
       plain / ".." / "shared" / "folder-link"},
      {"a link of one's own that leads through it", plain / "mine.bmp", through / "config", RunAs::Self, false, {}, through},
      {"the folder owner's link to a folder there", through, victim, RunAs::Self, true, through / "config"},
  };
  for (const Case& c : cases) {
    for (const Kind& kind : kKinds) {
      SCOPED_TRACE(std::string(c.name) + ", " + kind.name);
      writeText(config, "secret");
      ASSERT_EQ(::chmod(config.c_str(), 0640), 0);
      fs::remove(victim / "new");
      fs::remove(c.link);
      fs::remove(through);
      // The link that leads through another has that one planted by another user.
      if (c.target.parent_path() == through) {
        ASSERT_EQ(inChild(RunAs::OrdinaryUser, [&] { return ::symlink(victim.c_str(), through.c_str()) == 0; }), 0);
      }
      const int planted = inChild(c.plantedBy, [&] { return ::symlink(c.target.c_str(), c.link.c_str()) == 0; });
      ASSERT_EQ(planted, 0) << "the link could not be planted";
      const fs::path opened = c.opened.empty() ? c.link : c.opened;
      {
        SafeFile file(opened.string(), kind.temporary);
        EXPECT_EQ(file.ok(), c.followed) << std::strerror(file.error());
        if (!c.followed) {
          EXPECT_EQ(file.error(), EACCES);
          EXPECT_EQ(file.refusedLink(), (c.refused.empty() ? c.link : c.refused).string());
        }
        if (file.ok()) {
          EXPECT_TRUE(appendText(file, "image") && file.commit());
        }
      }
      const bool toConfig = c.target == config || opened.filename() == "config" || c.target.filename() == "config";
      EXPECT_EQ(readText(config), c.followed && toConfig ? "image" : "secret");
      EXPECT_EQ(fs::exists(victim / "new"), c.followed && !toConfig);
      EXPECT_TRUE(fs::is_symlink(c.link));
    }
  }
}

TEST_F(SafeFileTest, ABlockDeviceIsRefusedAndCharacterDevicesAreNot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a block device node";
  // A node for the first loop device; the refusal comes before anything is opened for writing.
  const fs::path disk = dir_ / "disk";
  if (::mknod(disk.c_str(), S_IFBLK | 0600, ::makedev(7, 0)) != 0)
    GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
  fs::create_symlink("disk", dir_ / "to-disk");
  const int disk_fd = ::open(disk.c_str(), O_PATH | O_CLOEXEC);
  ASSERT_GE(disk_fd, 0);
  for (const std::string& path : {disk.string(), (dir_ / "to-disk").string()}) {
    SCOPED_TRACE(path);
    SafeFile file(path);
    EXPECT_FALSE(file.ok());
    EXPECT_EQ(file.error(), ENOTSUP);
    EXPECT_EQ(file.reason(), "a block device is not written to");
    EXPECT_FALSE(file.commit());
  }
  ::close(disk_fd);
  EXPECT_TRUE(fs::is_block_file(disk));
  EXPECT_EQ(names(), (Names{"disk", "to-disk"}));
  for (const char* device : {"/dev/null", "/dev/zero"}) {
    SafeFile file(device);
    EXPECT_TRUE(file.ok()) << device << ": " << file.reason();
  }
}

TEST_F(SafeFileTest, DevicesPipesAndDescriptorsAreWrittenDirectly) {
  {
    SafeFile null("/dev/null");
    ASSERT_TRUE(null.ok());
    EXPECT_FALSE(null.seekable());
    EXPECT_FALSE(null.writeAt(0, "x", 1)) << "a device takes no positional writes";
    EXPECT_EQ(null.error(), ESPIPE);
  }
  {
    SafeFile null("/dev/null");
    EXPECT_TRUE(appendText(null, "gone"));
    EXPECT_TRUE(null.commit());
  }
  {
    // A full disk: the write itself fails, and so does the commit after it.
    SafeFile full("/dev/full");
    ASSERT_TRUE(full.ok());
    EXPECT_FALSE(appendText(full, std::string(100, 'x')));
    EXPECT_EQ(full.error(), ENOSPC);
    EXPECT_FALSE(full.commit());
  }

  // A FIFO, through a link to it: its reader gets the bytes and the FIFO stays a FIFO.
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("fifo", dir_ / "to-fifo");
  const std::string bytes = std::string(100000, 'p') + "end";
  int pipeFromReader[2];
  ASSERT_EQ(::pipe(pipeFromReader), 0);
  const pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    ::close(pipeFromReader[0]);
    const std::string got = readText(fifo);
    ::_exit(got == bytes ? 0 : 1);
  }
  {
    SafeFile file((dir_ / "to-fifo").string());
    ASSERT_TRUE(file.ok()) << std::strerror(file.error());
    EXPECT_FALSE(file.seekable());
    EXPECT_TRUE(appendText(file, bytes));
    EXPECT_TRUE(file.commit());
  }
  int status = 0;
  ASSERT_EQ(::waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the FIFO's reader got other bytes";
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(names(), (Names{"fifo", "to-fifo"}));
  ::close(pipeFromReader[0]);
  ::close(pipeFromReader[1]);

  // A name for one of our descriptors (as /dev/stdout is) writes through that descriptor, at its
  // offset, even when a regular file lies behind it; the name and the link stay as they were.
  const fs::path behind = dir_ / "behind-the-descriptor";
  const int fd = ::open(behind.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "head:", 5), 5);
  const std::string descriptorName = "/proc/self/fd/" + std::to_string(fd);
  fs::create_symlink(descriptorName, dir_ / "stdout-like");
  for (const std::string& name : {descriptorName, (dir_ / "stdout-like").string()}) {
    SCOPED_TRACE(name);
    SafeFile file(name);
    ASSERT_TRUE(file.ok()) << std::strerror(file.error());
    EXPECT_TRUE(appendText(file, "?ody;"));
    if (file.seekable()) EXPECT_TRUE(file.writeAt(0, "b", 1));
    else EXPECT_TRUE(false) << "a regular file behind a descriptor takes positional writes";
    EXPECT_TRUE(file.commit());
  }
  // The descriptor's offset is after both, as a sequential writer would leave it.
  ASSERT_EQ(::write(fd, "tail", 4), 4);
  ::close(fd);
  EXPECT_EQ(readText(behind), "head:body;body;tail");
  EXPECT_TRUE(fs::is_symlink(dir_ / "stdout-like"));
  EXPECT_EQ(names(), (Names{"behind-the-descriptor", "fifo", "stdout-like", "to-fifo"}));
}

TEST_F(SafeFileTest, AReservationTakesSpaceAheadOnExt4AndChangesNoByte) {
  struct statfs where {};
  ASSERT_EQ(::statfs(dir_.c_str(), &where), 0);
  const bool ext4 = where.f_type == 0xEF53;
  constexpr std::uint64_t kReserved = std::uint64_t{8} << 20;
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    const fs::path path = dir_ / "reserved.bmp";
    g_reservations.clear();
    {
      SafeFile file(path.string(), kind.temporary);
      ASSERT_TRUE(file.ok()) << std::strerror(file.error());
      file.reserve(kReserved);
      // Fewer bytes than reserved, the last first: the file is what was written.
      EXPECT_TRUE(file.writeAt(5, "world", 5));
      EXPECT_TRUE(file.writeAt(0, "hello", 5));
      EXPECT_TRUE(file.commit()) << std::strerror(file.error());
    }
    EXPECT_EQ(readText(path), "helloworld");
    if (ext4) {
      ASSERT_EQ(g_reservations.size(), 1u);
      EXPECT_EQ(g_reservations[0].mode, FALLOC_FL_KEEP_SIZE) << "a reservation changed the file's size";
      EXPECT_EQ(g_reservations[0].offset, 0);
      EXPECT_EQ(g_reservations[0].bytes, static_cast<off64_t>(kReserved));
      struct stat info {};
      ASSERT_EQ(::stat(path.c_str(), &info), 0);
      EXPECT_GE(static_cast<std::uint64_t>(info.st_blocks) * 512, kReserved) << "no space was taken ahead";
    } else {
      EXPECT_TRUE(g_reservations.empty()) << "space taken ahead where it costs more than it saves";
    }
  }
  // A file written through a descriptor keeps its blocks as its owner laid them out.
  const fs::path behind = dir_ / "behind";
  const int fd = ::open(behind.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  g_reservations.clear();
  {
    SafeFile file("/proc/self/fd/" + std::to_string(fd));
    ASSERT_TRUE(file.ok()) << std::strerror(file.error());
    file.reserve(kReserved);
    EXPECT_TRUE(appendText(file, "direct"));
    EXPECT_TRUE(file.commit());
  }
  ::close(fd);
  EXPECT_TRUE(g_reservations.empty());
  EXPECT_EQ(readText(behind), "direct");
}

// A signal in the middle of a write: the child writes, tells the parent, and waits to be ended.
struct SignalCase {
  const char* name;
  int signal;
  SafeFile::Temporary temporary;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class SafeFileSignalTest : public SafeFileTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SafeFileSignalTest, LeavesNoTemporaryAndTheOldFileWhole) {
  const SignalCase& c = GetParam();
  if (c.temporary == SafeFile::Temporary::Unnamed && !offersUnnamedFiles(dir_))
    GTEST_SKIP() << "this filesystem offers no unnamed files";
  const fs::path path = dir_ / "out.bmp";
  writeText(path, "old");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(ready[0]);
    const rlimit noCore{0, 0};  // SIGQUIT and SIGXCPU would leave a core file
    ::setrlimit(RLIMIT_CORE, &noCore);
    SafeFile file(path.string(), c.temporary);
    if (!file.ok() || !appendText(file, std::string(1 << 20, 'x'))) ::_exit(3);
    const char byte = file.unnamedTemporary() ? 'u' : 'n';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(4);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child did not start its write";
  ::close(ready[0]);
  EXPECT_EQ(byte, c.temporary == SafeFile::Temporary::Unnamed ? 'u' : 'n');
  // The named temporary is really there, so that its absence afterwards means something.
  EXPECT_EQ(names().size(), c.temporary == SafeFile::Temporary::Named ? 2u : 1u);
  ASSERT_EQ(::kill(pid, c.signal), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
      << "the process did not end by its signal (status " << status << ")";
  EXPECT_EQ(names(), Names{"out.bmp"});
  EXPECT_EQ(readText(path), "old");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SafeFileSignalTest,
    ::testing::Values(SignalCase{"named_SIGINT", SIGINT, SafeFile::Temporary::Named},
                      SignalCase{"named_SIGTERM", SIGTERM, SafeFile::Temporary::Named},
                      SignalCase{"named_SIGHUP", SIGHUP, SafeFile::Temporary::Named},
                      SignalCase{"named_SIGQUIT", SIGQUIT, SafeFile::Temporary::Named},
                      SignalCase{"named_SIGUSR1", SIGUSR1, SafeFile::Temporary::Named},
                      SignalCase{"named_SIGUSR2", SIGUSR2, SafeFile::Temporary::Named},
                      SignalCase{"named_SIGALRM", SIGALRM, SafeFile::Temporary::Named},
                      SignalCase{"named_SIGPIPE", SIGPIPE, SafeFile::Temporary::Named},
                      SignalCase{"named_SIGXCPU", SIGXCPU, SafeFile::Temporary::Named},
                      SignalCase{"unnamed_SIGKILL", SIGKILL, SafeFile::Temporary::Unnamed},
                      SignalCase{"unnamed_SIGTERM", SIGTERM, SafeFile::Temporary::Unnamed}),
    [](const auto& info) { return std::string(info.param.name); });

// A signal that was ignored before stays ignored: the write goes on and is committed.
TEST_F(SafeFileTest, AnIgnoredSignalStaysIgnored) {
  const fs::path path = dir_ / "out.bmp";
  const int status = inChild(RunAs::Self, [&] {
    ::signal(SIGHUP, SIG_IGN);
    SafeFile file(path.string(), SafeFile::Temporary::Named);
    EXPECT_TRUE(appendText(file, "kept"));
    ::raise(SIGHUP);
    EXPECT_TRUE(file.commit());
    return true;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readText(path), "kept");
  EXPECT_EQ(names(), Names{"out.bmp"});
}

TEST_F(SafeFileTest, FilesCommittedTogetherAllChangeOrNoneDoes) {
  for (const Kind& kind : kKinds) {
    for (const bool firstExists : {true, false}) {
      SCOPED_TRACE(std::string(kind.name) + (firstExists ? ", replacing the first" : ", a new first"));
      fs::remove_all(dir_);
      fs::create_directory(dir_);
      const fs::path first = dir_ / "image.bmp";
      const fs::path second = dir_ / "thumb.bmp";
      if (firstExists) writeText(first, "old image");

      // Both files written; then the second's name turns into a folder that is not empty, so it
      // cannot be put in place after the first already was.
      {
        SafeFile a(first.string(), kind.temporary);
        SafeFile b(second.string(), kind.temporary);
        ASSERT_TRUE(a.ok() && b.ok());
        ASSERT_TRUE(appendText(a, "new image") && appendText(b, "new thumb"));
        fs::create_directory(second);
        writeText(second / "in-the-way", "");
        SafeFile* files[] = {&a, &b};
        EXPECT_FALSE(SafeFile::commitAll(files));
        EXPECT_TRUE(a.ok()) << "the first file did not fail";
        EXPECT_FALSE(a.committed());
        EXPECT_FALSE(b.ok());
        EXPECT_NE(b.error(), 0);
      }
      const Names expected = firstExists ? Names{"image.bmp", "thumb.bmp"} : Names{"thumb.bmp"};
      EXPECT_EQ(names(), expected) << "a temporary or the first file was left";
      if (firstExists) {
        EXPECT_EQ(readText(first), "old image") << "the first file was not put back";
      }
      fs::remove_all(second);

      // And with nothing in the way, both are put in place.
      {
        SafeFile a(first.string(), kind.temporary);
        SafeFile b(second.string(), kind.temporary);
        ASSERT_TRUE(appendText(a, "new image") && appendText(b, "new thumb"));
        SafeFile* files[] = {&a, &b};
        EXPECT_TRUE(SafeFile::commitAll(files));
        EXPECT_TRUE(a.committed() && b.committed());
      }
      EXPECT_EQ(readText(first), "new image");
      EXPECT_EQ(readText(second), "new thumb");
      EXPECT_EQ(names(), (Names{"image.bmp", "thumb.bmp"}));
    }
  }
}

// SIGKILL cannot be caught, so what it can leave depends on how long a commit keeps extra names:
// none while the files are made durable, which is where a commit spends its time.
TEST_F(SafeFileTest, NoSecondNameOfAnOldFileWhileTheFilesOfACommitAreMadeDurable) {
  if (!offersUnnamedFiles(dir_)) GTEST_SKIP() << "this filesystem offers no unnamed files";
  const fs::path image = dir_ / "image.bmp";
  const fs::path thumb = dir_ / "thumb.bmp";
  const fs::path map = dir_ / "map.json";
  writeText(image, "old image");
  writeText(thumb, "old thumb");
  {
    SafeFile a(image.string()), b(thumb.string()), c(map.string());
    ASSERT_TRUE(a.unnamedTemporary() && b.unnamedTemporary() && c.unnamedTemporary());
    ASSERT_TRUE(appendText(a, "new image") && appendText(b, "new thumb") && appendText(c, "new map"));
    SafeFile* files[] = {&a, &b, &c};
    g_watchedFolder = dir_.string();
    g_hiddenAtFsync.clear();
    g_watchFsync = true;
    const bool committed = SafeFile::commitAll(files);
    g_watchFsync = false;
    EXPECT_TRUE(committed);
  }
  EXPECT_EQ(g_hiddenAtFsync, Names{}) << "an old file had a second name while the commit synced";
  EXPECT_EQ(readText(image), "new image");
  EXPECT_EQ(readText(thumb), "new thumb");
  EXPECT_EQ(names(), (Names{"image.bmp", "map.json", "thumb.bmp"}));
}

// A signal that comes while the first file of a commit is being put in place (here: right as
// its rename returns, before the commit goes on) puts every file back as it was.
TEST_F(SafeFileTest, ASignalDuringTheRenamesOfACommitPutsEveryFileBack) {
  for (const Kind& kind : kKinds) {
    for (const bool firstExists : {true, false}) {
      SCOPED_TRACE(std::string(kind.name) + (firstExists ? ", replacing the first" : ", a new first"));
      fs::remove_all(dir_);
      fs::create_directory(dir_);
      const fs::path image = dir_ / "image.bmp";
      const fs::path thumb = dir_ / "thumb.bmp";
      if (firstExists) writeText(image, "old image");
      writeText(thumb, "old thumb");
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        SafeFile a(image.string(), kind.temporary), b(thumb.string(), kind.temporary);
        if (!appendText(a, "new image") || !appendText(b, "new thumb")) ::_exit(3);
        SafeFile* files[] = {&a, &b};
        g_signalAfterRename = SIGTERM;
        SafeFile::commitAll(files);
        ::_exit(4);  // the signal did not end the commit
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
      if (firstExists) {
        EXPECT_EQ(readText(image), "old image");
      }
      EXPECT_EQ(readText(thumb), "old thumb");
      EXPECT_EQ(names(), firstExists ? (Names{"image.bmp", "thumb.bmp"}) : Names{"thumb.bmp"});
    }
  }
}

TEST_F(SafeFileTest, SameDestinationFollowsLinks) {
  writeText(dir_ / "a.bmp", "a");
  writeText(dir_ / "b.bmp", "b");
  fs::create_directory(dir_ / "sub");
  fs::create_symlink("a.bmp", dir_ / "link-to-a.bmp");
  fs::create_symlink("new.bmp", dir_ / "link-to-new.bmp");
  fs::create_hard_link(dir_ / "a.bmp", dir_ / "hard-a.bmp");
  const std::string d = dir_.string() + "/";
  // A descriptor's link under /proc stands for the file it has open, as /dev/stdout does when
  // standard output is redirected to a file.
  const int open = ::open((dir_ / "a.bmp").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(open, 0);
  const std::string descriptor = "/proc/self/fd/" + std::to_string(open);
  // Two names of one pipe, or of one FIFO, would run two files into one stream.
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  int otherPipe[2];
  ASSERT_EQ(::pipe(otherPipe), 0);
  const std::string pipeIn = "/proc/self/fd/" + std::to_string(pipeEnds[1]);
  const std::string pipeAgain = "/dev/fd/" + std::to_string(pipeEnds[1]);
  const std::string otherPipeIn = "/proc/self/fd/" + std::to_string(otherPipe[1]);
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_symlink("fifo", dir_ / "link-to-fifo");
  struct Case {
    std::string first, second;
    bool same;
  };
  const Case cases[] = {
      {d + "a.bmp", d + "a.bmp", true},
      {d + "a.bmp", d + "sub/../a.bmp", true},
      {d + "a.bmp", d + "link-to-a.bmp", true},
      {d + "a.bmp", d + "hard-a.bmp", true},
      {d + "new.bmp", d + "./new.bmp", true},
      {d + "new.bmp", d + "link-to-new.bmp", true},
      {d + "a.bmp", d + "b.bmp", false},
      {d + "new.bmp", d + "sub/new.bmp", false},
      {d + "a.bmp", d + "new.bmp", false},
      {"/dev/null", "/dev/null", false},
      {d + "missing/x.bmp", d + "missing/x.bmp", false},
      {descriptor, d + "a.bmp", true},
      {d + "link-to-a.bmp", descriptor, true},
      {descriptor, d + "b.bmp", false},
      {descriptor, d + "new.bmp", false},
      {pipeIn, pipeAgain, true},
      {pipeIn, pipeIn, true},
      {pipeIn, otherPipeIn, false},
      {d + "fifo", d + "link-to-fifo", true},
      {d + "fifo", pipeIn, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SafeFile::sameDestination(c.first, c.second), c.same) << c.first << " and " << c.second;
  ::close(open);
  for (const int end : {pipeEnds[0], pipeEnds[1], otherPipe[0], otherPipe[1]}) ::close(end);
}

}  // namespace
