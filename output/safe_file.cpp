// SPDX-License-Identifier: MIT
#include "output/safe_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

#include "output/path_walk.h"
#include "output/signal_cleanup.h"

namespace output {

using namespace paths;

namespace {

// Writes of at least this many bytes start their way to the disk at once (see writeAt).
constexpr std::size_t kWriteBehindBytes = std::size_t{256} << 10;

}  // namespace

SafeFile::SafeFile(const std::string& path, Temporary temporary, Sync sync) : path_(path), sync_(sync) {
  ignoreFileSizeSignal();
  if (path.empty()) {
    fail(ENOENT);
    return;
  }
  const Destination d = followLinks(path);
  if (d.error != 0) {
    refusedLink_ = d.refusedLink;
    fail(d.error);
    return;
  }
  if (d.kernelLink) {
    openDirect(d.descriptor);
    return;
  }
  struct stat reached {};
  if (d.exists) {
    // The kernel follows the given path once more, under its own rules for links, and must reach
    // what was reached by hand; anything else is another writer at work.
    const int handle = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (handle < 0) {
      fail(errno);
      return;
    }
    const int got = fstat(handle, &reached);
    close(handle);
    if (got != 0) {
      fail(errno);
      return;
    }
    if (reached.st_dev != d.info.st_dev || reached.st_ino != d.info.st_ino) {
      failRaced();
      return;
    }
    if (S_ISDIR(reached.st_mode)) {
      fail(EISDIR);
      return;
    }
    if (S_ISBLK(reached.st_mode)) {
      refuseBlockDevice();
      return;
    }
    if (!S_ISREG(reached.st_mode)) {
      openDirect(-1);
      return;
    }
  }
  openBeside(d.path, temporary, d.exists ? &reached : nullptr);
}

SafeFile::~SafeFile() {
  if (fd_ >= 0) close(fd_);
  if (folder_ >= 0) {
    if (!committed_ && !temporary_.empty()) unlinkat(folder_, temporary_.c_str(), 0);
    if (!previous_.empty()) unlinkat(folder_, previous_.c_str(), 0);
  }
  disarmSignalCleanup(temporarySlot_);
  disarmSignalCleanup(previousSlot_);
  if (folder_ >= 0) close(folder_);
}

bool SafeFile::fail(int error) noexcept {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
  return false;
}

void SafeFile::failRaced() noexcept {
  if (error_ == 0) raced_ = true;
  fail(EAGAIN);
}

void SafeFile::refuseBlockDevice() noexcept {
  // Written straight onto a disk, an image would overwrite whatever filesystem lies there.
  fail(ENOTSUP);
  blockDevice_ = true;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

std::string SafeFile::reason() const {
  if (error_ == 0) return {};
  if (blockDevice_) return "a block device is not written to";
  // The name was found to lead elsewhere between two looks at it: someone else is at work there.
  if (raced_) return "another program is writing the same file at the same time";
  return std::strerror(error_);
}

void SafeFile::openDirect(int descriptor) {
  mode_ = Mode::Direct;
  if (descriptor >= 0) {
    // Our own descriptor: written through it, at its offset, so that "-o /dev/stdout >> log"
    // appends as the shell asked.
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0) {
      fail(errno);
      return;
    }
    if ((flags & O_ACCMODE) == O_RDONLY) {
      fail(EBADF);
      return;
    }
    fd_ = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) {
      fail(errno);
      return;
    }
    struct stat info {};
    if (fstat(fd_, &info) == 0 && S_ISBLK(info.st_mode)) {
      refuseBlockDevice();
      return;
    }
    appending_ = S_ISREG(info.st_mode) && (flags & O_APPEND) != 0;
    if (S_ISREG(info.st_mode) && (flags & O_APPEND) == 0) {
      const off_t at = lseek(fd_, 0, SEEK_CUR);
      if (at >= 0) {
        base_ = static_cast<std::uint64_t>(at);
        seekable_ = true;
      }
    }
    return;
  }
  // The given path, through the kernel and its rules for links.
  fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) {
    fail(errno);
    return;
  }
  struct stat info {};
  if (fstat(fd_, &info) != 0) {
    fail(errno);
    return;
  }
  // A device or a pipe a moment ago; a regular file now is another writer at work.
  if (S_ISREG(info.st_mode)) failRaced();
  else if (S_ISBLK(info.st_mode)) refuseBlockDevice();
}

void SafeFile::openBeside(const std::string& path, Temporary temporary, const struct stat* reached) {
  std::string folder;
  splitPath(path, folder, name_);
  if (isFolderName(name_)) {
    fail(EISDIR);
    return;
  }
  if (name_.size() > NAME_MAX) {
    fail(ENAMETOOLONG);
    return;
  }
  folder_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  folderSyncable_ = folder_ >= 0;
  // A folder that may be entered and written but not listed still takes the file; it only
  // cannot be synced.
  if (folder_ < 0 && errno == EACCES) folder_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) {
    fail(errno);
    return;
  }

  struct stat info {};
  if (fstatat(folder_, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    // It was a regular file a moment ago (the one the kernel reached); anything else now is
    // another writer at work.
    if (!S_ISREG(info.st_mode)) {
      if (S_ISDIR(info.st_mode)) fail(EISDIR);
      else failRaced();
      return;
    }
    if (reached != nullptr && (reached->st_dev != info.st_dev || reached->st_ino != info.st_ino)) {
      failRaced();
      return;
    }
    // The folder would let the name be replaced, but a direct write would be refused.
    if (faccessat(folder_, name_.c_str(), W_OK, AT_EACCESS) != 0) {
      fail(errno);
      return;
    }
    existed_ = true;
    oldDevice_ = info.st_dev;
    oldInode_ = info.st_ino;
  } else if (errno != ENOENT) {
    fail(errno);
    return;
  }

  // The temporary is private to its owner until it has the old file's owner and mode.
  const mode_t createMode = existed_ ? 0600 : 0666;
  if (temporary == Temporary::Unnamed) {
    fd_ = openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode);
    if (fd_ >= 0) {
      mode_ = Mode::Unnamed;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      // Only a filesystem (or kernel) without O_TMPFILE falls back; EACCES, EROFS or ENOSPC
      // would meet the named temporary too.
      fail(errno);
      return;
    }
  }
  if (fd_ < 0) {
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      temporary_ = temporaryName();
      fd_ = openat(folder_, temporary_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, createMode);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
      temporary_.clear();
      fail(errno);
      return;
    }
    mode_ = Mode::Named;
    temporarySlot_ = armSignalCleanup(folder_, temporary_.c_str());
  }
  if (existed_) {
    // Best effort: a filesystem without owners or modes has nothing to keep.
    if (geteuid() == 0) {
      [[maybe_unused]] const int owned = fchown(fd_, info.st_uid, info.st_gid);
    } else if (info.st_gid != getegid()) {
      [[maybe_unused]] const int grouped = fchown(fd_, static_cast<uid_t>(-1), info.st_gid);
    }
    [[maybe_unused]] const int moded = fchmod(fd_, info.st_mode & 0777);
  }
  seekable_ = true;
}

bool SafeFile::writeAt(std::uint64_t offset, const void* bytes, std::size_t n) {
  struct iovec piece {const_cast<void*>(bytes), n};
  return writeAt(offset, &piece, 1);
}

bool SafeFile::writeAt(std::uint64_t offset, const struct iovec* pieces, int count) {
  if (error_ != 0) return false;
  if (!seekable_) return fail(ESPIPE);
  if (committed_ || fd_ < 0) return fail(EBADF);
  if (count < 0) return fail(EINVAL);
  constexpr auto kLargest = static_cast<std::uint64_t>(LLONG_MAX);
  std::size_t n = 0;
  for (int i = 0; i < count; ++i) {
    if (pieces[i].iov_len > kLargest - n) return fail(EFBIG);
    n += pieces[i].iov_len;
  }
  if (n > kLargest || base_ > kLargest - n || offset > kLargest - n - base_) return fail(EFBIG);
  const std::uint64_t first = base_ + offset;
  const std::size_t total = n;
  // A copy of the list, which a short write advances.
  constexpr int kPieces = 8;
  struct iovec local[kPieces];
  int at = 0;
  while (at < count) {
    const int batch = std::min(count - at, kPieces);
    std::copy(pieces + at, pieces + at + batch, local);
    int next = 0;
    for (;;) {
      while (next < batch && local[next].iov_len == 0) ++next;
      if (next == batch) break;
      const ssize_t done = pwritev(fd_, local + next, batch - next, static_cast<off_t>(base_ + offset));
      if (done < 0) {
        if (errno == EINTR) continue;
        return fail(errno);
      }
      if (done == 0) return fail(EIO);
      offset += static_cast<std::uint64_t>(done);
      for (auto left = static_cast<std::size_t>(done); left > 0;) {
        const std::size_t step = std::min(left, local[next].iov_len);
        local[next].iov_base = static_cast<char*>(local[next].iov_base) + step;
        local[next].iov_len -= step;
        left -= step;
        if (local[next].iov_len == 0) ++next;
      }
    }
    at += batch;
  }
  if (offset > end_) end_ = offset;
  // The bytes are made durable at commit anyway. Sending a large write on its way to the disk now
  // lets the disk work while the rest of the file is produced, instead of the whole file waiting
  // for the sync at the end. Only a request: an error here shows again at the sync.
  if (total >= kWriteBehindBytes && durable())
    sync_file_range(fd_, static_cast<off_t>(first), static_cast<off_t>(total), SYNC_FILE_RANGE_WRITE);
  return true;
}

void SafeFile::reserve(std::uint64_t bytes) noexcept {
  // Only the temporary, which no one else sees: a file given by its descriptor keeps its blocks
  // as its owner laid them out.
  if (error_ != 0 || fd_ < 0 || (mode_ != Mode::Unnamed && mode_ != Mode::Named) || bytes == 0 ||
      bytes > static_cast<std::uint64_t>(LLONG_MAX))
    return;
  constexpr decltype(statfs::f_type) kExt4 = 0xEF53;
  struct statfs where {};
  if (fstatfs(fd_, &where) != 0 || where.f_type != kExt4) return;
  // The size stays that of the bytes written (FALLOC_FL_KEEP_SIZE); any failure leaves the file
  // as it was.
  [[maybe_unused]] const int taken = fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
}

bool SafeFile::append(const void* bytes, std::size_t n) {
  if (error_ != 0) return false;
  if (seekable_) {
    if (!writeAt(appendOffset_, bytes, n)) return false;
    appendOffset_ += n;
    return true;
  }
  if (committed_ || fd_ < 0) return fail(EBADF);
  const auto* at = static_cast<const char*>(bytes);
  while (n > 0) {
    const ssize_t done = write(fd_, at, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    at += done;
    appendOffset_ += static_cast<std::uint64_t>(done);
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

bool SafeFile::commit() {
  SafeFile* self = this;
  return commitAll({&self, 1});
}

bool SafeFile::durable() const noexcept { return existed_ || sync_ == Sync::Always; }

bool SafeFile::syncNew() {
  if (synced_) return true;
  if (fd_ >= 0) {
    if (fsync(fd_) != 0 && errno != EINVAL) return fail(errno);
  } else {
    // A named temporary is closed by now: synced through a descriptor of its own.
    const int fd = openat(folder_, temporary_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fail(errno);
    const bool ok = fsync(fd) == 0 || errno == EINVAL;
    const int why = errno;
    close(fd);
    if (!ok) return fail(why);
  }
  synced_ = true;
  return true;
}

bool SafeFile::prepare() {
  if (mode_ == Mode::Direct) return true;  // its bytes are out already
  if (durable() && !syncNew()) return false;
  struct stat info {};
  if (fstat(fd_, &info) == 0) {
    newDevice_ = info.st_dev;
    newInode_ = info.st_ino;
  }
  if (mode_ == Mode::Named) {
    // The last error of a network filesystem may show only here; the name is still a temporary.
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0 && errno != EINTR) return fail(errno);
  }
  return true;
}

bool SafeFile::linkUnnamed(const char* name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (linkat(AT_FDCWD, self.c_str(), folder_, name, AT_SYMLINK_FOLLOW) == 0) return true;
  // Without /proc, the same link by the descriptor itself (it needs CAP_DAC_READ_SEARCH).
  const int first = errno;
  if (first == ENOENT && access("/proc/self/fd", F_OK) != 0) {
    if (linkat(fd_, "", folder_, name, AT_EMPTY_PATH) == 0) return true;
  }
  errno = first;
  return false;
}

int SafeFile::armRemoval(const std::string& name) noexcept {
  CleanupEntry entry;
  entry.folder = folder_;
  entry.name = name.c_str();
  entry.device = newDevice_;
  entry.inode = newInode_;
  return armSignalCleanup(entry);
}

int SafeFile::armRestore(const std::string& from) noexcept {
  CleanupEntry entry;
  entry.folder = folder_;
  entry.name = from.c_str();
  entry.renameTo = name_.c_str();
  entry.device = oldDevice_;
  entry.inode = oldInode_;
  return armSignalCleanup(entry);
}

bool SafeFile::publish(Previous previous) {
  if (mode_ == Mode::Direct) {
    // Leave a shared descriptor where a sequential writer would have left it.
    if (seekable_ && lseek(fd_, static_cast<off_t>(base_ + end_), SEEK_SET) < 0) return fail(errno);
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0 && errno != EINTR) return fail(errno);
    published_ = true;
    return true;
  }
  const bool keep = previous == Previous::Keep;
  // From before each name is taken until the whole commit is done, a signal takes this file out
  // again (see signal_cleanup.h): the entry is right whether the name was taken or not yet.
  if (keep && !existed_) previousSlot_ = armRemoval(name_);
  if (mode_ == Mode::Unnamed) {
    // A new name is taken in one step, which cannot replace anything that appeared meanwhile;
    // linkat cannot replace a name, so an existing file is replaced by a rename.
    if (!existed_ && linkUnnamed(name_.c_str())) {
      close(fd_);
      fd_ = -1;
      published_ = true;
      return true;
    }
    if (!existed_ && errno != EEXIST) return fail(errno);
    // A file took the name meanwhile and is replaced below: durable first, as any replacement.
    if (!existed_ && !syncNew()) return false;
    for (int attempt = 0; attempt < 100 && temporary_.empty(); ++attempt) {
      const std::string name = temporaryName();
      if (linkUnnamed(name.c_str())) {
        temporary_ = name;
        temporarySlot_ = armSignalCleanup(folder_, temporary_.c_str());
      } else if (errno != EEXIST) {
        return fail(errno);
      }
    }
    if (temporary_.empty()) return fail(EEXIST);
    close(fd_);
    fd_ = -1;
  }
  if (keep && existed_) return exchange();
  if (!synced_) {
    // A new name: taken only where none is, so that what appeared meanwhile is not replaced
    // unsynced; where the filesystem cannot tell, or a file did appear, synced and replaced.
    if (renameat2(folder_, temporary_.c_str(), folder_, name_.c_str(), RENAME_NOREPLACE) == 0) {
      return tookTheName();
    }
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return fail(errno);
    if (!syncNew()) return false;
  }
  if (renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0) return fail(errno);
  return tookTheName();
}

// The temporary now holds the destination's name: there is nothing of it left to remove.
bool SafeFile::tookTheName() noexcept {
  temporary_.clear();
  disarmSignalCleanup(temporarySlot_);
  temporarySlot_ = -1;
  published_ = true;
  return true;
}

bool SafeFile::exchange() {
  // The old file as it is now, which is what a failure or a signal puts back.
  struct stat info {};
  if (fstatat(folder_, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    oldDevice_ = info.st_dev;
    oldInode_ = info.st_ino;
  }
  // Swapped in one step, the old file takes the temporary's name and needs no second name made
  // beforehand, so that a crash before this point leaves no copy of it behind. The restore entry
  // stands before the swap and the temporary's own entry goes: after the swap, that name holds
  // the old file.
  const int restore = armRestore(temporary_);
  disarmSignalCleanup(temporarySlot_);
  temporarySlot_ = -1;
  if (renameat2(folder_, temporary_.c_str(), folder_, name_.c_str(), RENAME_EXCHANGE) == 0) {
    previous_ = temporary_;
    temporary_.clear();
    previousSlot_ = restore;
    published_ = true;
    return true;
  }
  const int why = errno;
  temporarySlot_ = armSignalCleanup(folder_, temporary_.c_str());
  disarmSignalCleanup(restore);
  if (why != EINVAL && why != ENOSYS && why != EOPNOTSUPP) return fail(why);

  // A filesystem without the swap: a second (hard) link keeps the old file, made only now, after
  // every file of the commit is durable. Where the folder takes no hard links, the old file
  // cannot be put back.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = temporaryName();
    if (linkat(folder_, name_.c_str(), folder_, name.c_str(), 0) == 0) {
      previous_ = name;
      previousSlot_ = armRestore(previous_);
      break;
    }
    if (errno != EEXIST) break;
  }
  if (renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0) return fail(errno);
  return tookTheName();
}

void SafeFile::putBack() noexcept {
  if (!published_ || mode_ == Mode::Direct) return;
  if (!previous_.empty()) {
    if (renameat(folder_, previous_.c_str(), folder_, name_.c_str()) == 0) previous_.clear();
  } else if (!existed_) {
    unlinkat(folder_, name_.c_str(), 0);
  }
  disarmSignalCleanup(temporarySlot_);
  disarmSignalCleanup(previousSlot_);
  temporarySlot_ = previousSlot_ = -1;
  published_ = false;
  syncFolder();
}

bool SafeFile::syncFolder() {
  if (mode_ == Mode::Direct || !folderSyncable_ || !synced_) return true;
  if (fsync(folder_) != 0 && errno != EINVAL) return fail(errno);
  return true;
}

void SafeFile::settle() noexcept {
  disarmSignalCleanup(temporarySlot_);
  disarmSignalCleanup(previousSlot_);
  temporarySlot_ = previousSlot_ = -1;
}

void SafeFile::finish() noexcept {
  if (!previous_.empty()) {
    unlinkat(folder_, previous_.c_str(), 0);
    previous_.clear();
  }
  committed_ = true;
}

namespace {

// Holds back the signals that would end the process for as long as a commit runs (see
// signal_cleanup.h); one that came meanwhile is handled when the commit is over.
struct SignalsHeldBack {
  SignalsHeldBack() noexcept { beginSignalDeferral(); }
  ~SignalsHeldBack() { endSignalDeferral(); }
  SignalsHeldBack(const SignalsHeldBack&) = delete;
  SignalsHeldBack& operator=(const SignalsHeldBack&) = delete;
};

}  // namespace

bool SafeFile::commitAll(std::span<SafeFile* const> files) {
  for (SafeFile* file : files)
    if (!file->ok() || file->committed_ || file->fd_ < 0) {
      if (file->ok()) file->fail(EBADF);
      return false;
    }
  // A signal from here on is handled once the files are all old or all new again: before the
  // last name is taken it puts back those already taken, after that it waits for the old files'
  // second names to go. Either way the process then ends by it with no hidden name left.
  const SignalsHeldBack heldBack;
  const Previous previous = files.size() > 1 ? Previous::Keep : Previous::Drop;
  for (SafeFile* file : files)
    if (!file->prepare()) return false;
  for (std::size_t i = 0; i <= files.size(); ++i) {
    const bool interrupted = signalDeferred();
    if (i == files.size() && !interrupted) break;
    if (interrupted || !files[i]->publish(previous)) {
      if (interrupted) files[std::min(i, files.size() - 1)]->fail(EINTR);
      for (std::size_t j = std::min(i + 1, files.size()); j-- > 0;) files[j]->putBack();
      return false;
    }
  }
  // The files are in place and whole: every restore entry goes first, so that a signal from here
  // on cannot put back some files and not others; then the old files' second names go, before
  // the folders are synced, so that a crash leaves none of them either. A folder that cannot be
  // made durable is still a failure, since a crash could yet lose the new name.
  for (SafeFile* file : files) file->settle();
  for (SafeFile* file : files) file->finish();
  bool durable = true;
  for (SafeFile* file : files) durable = file->syncFolder() && durable;
  return durable;
}

namespace {

// One file that two writers would share: a regular file, or a pipe or a socket, where the bytes
// of both would run into one stream. A character device (/dev/null, a terminal) takes each write
// as it comes.
bool oneFile(const struct stat& a, const struct stat& b) {
  const bool shared = S_ISREG(a.st_mode) || S_ISFIFO(a.st_mode) || S_ISSOCK(a.st_mode);
  return shared && a.st_mode == b.st_mode && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool SafeFile::sameDestination(const std::string& first, const std::string& second) {
  const Destination a = followLinks(first);
  const Destination b = followLinks(second);
  if (a.error != 0 || b.error != 0) return false;
  if (a.kernelLink || b.kernelLink) {
    // A descriptor link (/dev/stdout) writes into the file it stands for, which stat reaches: a
    // file that the other name would replace under the writer, or a pipe that both would fill.
    struct stat sa {}, sb {};
    return stat(a.path.c_str(), &sa) == 0 && stat(b.path.c_str(), &sb) == 0 && oneFile(sa, sb);
  }
  if (a.exists != b.exists) return false;
  if (a.exists) return oneFile(a.info, b.info);
  // Two names still to be created: the same name in the same folder.
  std::string folderA, nameA, folderB, nameB;
  splitPath(a.path, folderA, nameA);
  splitPath(b.path, folderB, nameB);
  struct stat fa {}, fb {};
  return nameA == nameB && !isFolderName(nameA) && stat(folderA.c_str(), &fa) == 0 &&
         stat(folderB.c_str(), &fb) == 0 && fa.st_dev == fb.st_dev && fa.st_ino == fb.st_ino;
}

}  // namespace output
