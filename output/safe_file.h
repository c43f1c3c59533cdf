// SPDX-License-Identifier: MIT
#pragma once
// The one way a file reaches the disk: every format writes its bytes into a SafeFile, never into
// a path. A regular file (new or existing) is written as a temporary beside the destination and
// put in place whole by commit(), so a failed or abandoned write leaves the destination as it
// was and nothing behind; a device or a pipe is written directly.
//
// Where the destination is:
// - A symbolic link is followed, link by link: the file it leads to is replaced (or created, for
//   a link to a name that does not exist yet) and the link itself stays as it was. The kernel
//   opens what the links lead to, so its rules for links hold; and, as the kernel's
//   fs.protected_symlinks does, a link in a sticky folder that everyone may write is refused
//   (EACCES, refusedLink() names it) unless it belongs to the user or to the folder's owner,
//   wherever on the path it lies.
// - A name that leads to an open descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is written
//   through that descriptor, at its offset, whatever kind of file lies behind it.
// - Character devices, pipes and sockets are opened and written directly; a write error there
//   is a failure, and what was written before it cannot be taken back.
// - A block device is refused (error ENOTSUP, reason() says why): a disk is no image file.
// - A folder is refused (EISDIR).
//
// Replacing an existing regular file:
// - An existing file that the user may not write is refused (EACCES), as a direct write would
//   be, although the folder would let the name be replaced.
// - The new file gets the old one's permission bits (rwx for owner, group and others; set-id and
//   sticky bits are dropped, as a write by an ordinary user drops them) and, when run as root,
//   its owner and group; an ordinary user keeps the group where it is one of the user's groups.
//   Extended attributes and ACLs are not carried over.
// - A hard-linked file is not written in place: the given name gets the new file and every other
//   name of the old file keeps the old contents, as with any replacement by rename. Writing into
//   the shared inode would give up the all-or-nothing guarantee for every name at once.
// - The folder must let the user create files: a file that may be written but whose folder may
//   not be is refused rather than truncated and written in place.
//
// What reaches the disk before commit() returns (Sync):
// - A file that replaces an existing one is synced before it takes the name, and its folder
//   after, so that a crash leaves the old file or the new one, whole, never an empty or short
//   file under the name; the same holds whatever the choice below.
// - A new name is not synced by default, as the usual tools and file replacement elsewhere
//   leave it to the kernel: a crash soon after may leave the new file short or missing (never
//   another file lost). Sync::Always syncs it and its folder too, so that it is on the disk when
//   commit() returns.
// - A name that some other program creates meanwhile is treated as a replacement.
//
// The temporary: unnamed (O_TMPFILE) where the filesystem offers it, so that even SIGKILL leaves
// nothing; otherwise a hidden name ".parquetta-XXXXXX" beside the destination, which every
// signal that ends the process but SIGKILL removes before the signal takes its course (a signal
// that is ignored stays ignored; a handler installed before the first SafeFile is called after
// the clean-up). SIGXFSZ is ignored from the first SafeFile on, so that a write past the
// file-size limit fails with EFBIG instead of ending the process.
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace output {

class SafeFile {
 public:
  enum class Temporary {
    Unnamed,  // O_TMPFILE where the folder's filesystem offers it, else a named temporary
    Named,    // always the named temporary, as on filesystems without O_TMPFILE
  };
  enum class Sync {
    Replacing,  // only a file that replaces another is synced before commit() returns
    Always,     // a new name too
  };

  // Starts a file for `path`. Check ok(): when it is false, error() says why and nothing exists.
  explicit SafeFile(const std::string& path, Temporary temporary = Temporary::Unnamed,
                    Sync sync = Sync::Replacing);
  ~SafeFile();  // removes what was not committed
  SafeFile(const SafeFile&) = delete;
  SafeFile& operator=(const SafeFile&) = delete;

  bool ok() const noexcept { return error_ == 0; }
  // The errno of the first failure, 0 while none has happened. Every later call fails at once.
  int error() const noexcept { return error_; }
  // The first failure in words, for a message; empty while none has happened.
  std::string reason() const;
  // With EACCES: the link on the way that the rule for shared folders refused, as far as the
  // path named it ("shared/link" of "shared/link/out.bmp"); empty otherwise.
  const std::string& refusedLink() const noexcept { return refusedLink_; }
  // True when writeAt may be used: a regular file, not a device or a pipe.
  bool seekable() const noexcept { return seekable_; }
  // True for a regular file reached through a descriptor opened for appending (standard output
  // with >>): every write goes to its end, so it takes no positional writes (seekable() is false).
  bool appending() const noexcept { return appending_; }
  // Where offset 0 lies in the descriptor: past what was written to it before (standard output
  // appended to a file), else 0.
  std::uint64_t base() const noexcept { return base_; }
  // True while the bytes go to a temporary without a name, which no signal can leave behind.
  bool unnamedTemporary() const noexcept { return mode_ == Mode::Unnamed; }
  bool committed() const noexcept { return committed_; }

  // Writes n bytes at `offset` (positional, for formats whose parts arrive out of order).
  bool writeAt(std::uint64_t offset, const void* bytes, std::size_t n);
  // Writes the `count` pieces one after the other from `offset`, as one write where the system
  // takes them so (a page-aligned run gathered from several buffers).
  bool writeAt(std::uint64_t offset, const struct iovec* pieces, int count);
  // Writes n bytes after the last appended ones (starting at offset 0).
  bool append(const void* bytes, std::size_t n);
  // Says that the file will hold `bytes` bytes from offset 0, before they are written. Where the
  // temporary's filesystem keeps space taken ahead as extents not yet written (ext4), it is taken
  // now, in one step: the writes then find their blocks and skip the filesystem's accounting of
  // each one, about a third of their system time there. Only a hint: the file's size and bytes
  // are what is written, and a file that cannot take the space ahead is written as without.
  void reserve(std::uint64_t bytes) noexcept;
  // Makes the written bytes durable and puts the file in place. After a failure nothing changed
  // (but for a folder that could not be synced afterwards, see commitAll).
  bool commit();

  // Commits several files as one: each is made durable first, then all are put in place, and
  // when one cannot be, those already put in place are put back as they were (an old file
  // restored, a new one removed) before it returns false. A signal that would end the process
  // waits for the commit (signal_cleanup.h): before the last file takes its name it makes the
  // commit put back those already in place and fail with EINTR; after that the commit finishes;
  // either way the signal then takes its course with no second name left. An
  // old file is swapped with its replacement in one step (renameat2 RENAME_EXCHANGE) and so
  // keeps a hidden name only while the later files are put in place; on a filesystem without
  // the swap it keeps a second (hard) link for that time, and in a folder that takes neither it
  // cannot be put back. SIGKILL in that short time leaves the old file under a ".parquetta-"
  // name. Devices and pipes cannot be taken back: their bytes are out as soon as
  // they are written. On failure the file that failed has the error; the others stay ok() but
  // not committed(). A folder that cannot be synced afterwards is reported as a failure of its
  // file although every file is in place and whole.
  static bool commitAll(std::span<SafeFile* const> files);

  // True when both paths lead to the same regular file, existing or still to be created, or to
  // the same pipe or socket, once symbolic links are followed (hard links to one file count as
  // the same file), a link to an open descriptor (/dev/stdout) standing for the file it has open.
  // Character devices are never the same destination: each write goes out in turn.
  static bool sameDestination(const std::string& first, const std::string& second);

  const std::string& path() const noexcept { return path_; }

 private:
  enum class Mode { None, Direct, Unnamed, Named };
  enum class Previous { Drop, Keep };

  bool fail(int error) noexcept;
  // EAGAIN for a name that led elsewhere at a second look: another writer at work there.
  void failRaced() noexcept;
  void refuseBlockDevice() noexcept;
  void openDirect(int descriptor);
  void openBeside(const std::string& path, Temporary temporary, const struct stat* reached);
  bool linkUnnamed(const char* name);
  int armRemoval(const std::string& name) noexcept;
  int armRestore(const std::string& from) noexcept;
  bool prepare();
  bool publish(Previous previous);
  bool exchange();
  bool tookTheName() noexcept;
  void putBack() noexcept;
  void settle() noexcept;
  void finish() noexcept;
  bool syncFolder();
  // True when the file must be durable before it takes its name (see Sync above).
  bool durable() const noexcept;
  // Makes the new file's bytes durable, once.
  bool syncNew();

  std::string path_;
  std::string name_;       // the destination's name in its folder, after links were followed
  std::string temporary_;  // the temporary's name in the folder while it has one
  std::string refusedLink_;
  std::string previous_;   // a second name of the replaced file, while it may have to be put back
  int folder_ = -1;        // the destination's folder, for every name operation
  bool folderSyncable_ = false;
  int fd_ = -1;
  int temporarySlot_ = -1;  // signal clean-up entries (signal_cleanup.h), -1 when none
  int previousSlot_ = -1;
  int error_ = 0;
  Mode mode_ = Mode::None;
  bool existed_ = false;   // a regular file of that name was there when the SafeFile was made
  Sync sync_ = Sync::Replacing;
  bool synced_ = false;    // the new file's bytes were made durable
  dev_t oldDevice_ = 0;    // that file, which a failed commit of several files puts back
  ino_t oldInode_ = 0;
  dev_t newDevice_ = 0;    // the new file, once it is durable
  ino_t newInode_ = 0;
  bool blockDevice_ = false;
  bool raced_ = false;
  bool published_ = false;
  bool seekable_ = false;
  bool appending_ = false;
  bool committed_ = false;
  std::uint64_t base_ = 0;  // where offset 0 lies in a descriptor that was already written to
  std::uint64_t end_ = 0;   // the end of the bytes written, past base_
  std::uint64_t appendOffset_ = 0;
};

}  // namespace output
