#pragma once
// The one way a file reaches the disk: every format writes its bytes into a SafeFile, never into
// a path. A regular file (new or existing) is written as a temporary beside the destination and
// put in place whole by commit(), so a failed or abandoned write leaves the destination as it
// was and nothing behind; a device or a pipe is written directly.
#include <cstddef>
#include <cstdint>
#include <string>

class SafeFile {
 public:
  // Starts a file for `path`. Check ok(): when it is false, error() says why and nothing exists.
  explicit SafeFile(const std::string& path);
  // Writes straight to standard output, which stays open: nothing is staged, so bytes written
  // before a failure have gone out. Never seekable, even when standard output is a file.
  enum class Stream { StandardOutput };
  explicit SafeFile(Stream stream);
  ~SafeFile();  // removes what was not committed
  SafeFile(const SafeFile&) = delete;
  SafeFile& operator=(const SafeFile&) = delete;

  bool ok() const noexcept { return error_ == 0; }
  // The errno of the first failure, 0 while none has happened. Every later call fails at once.
  int error() const noexcept { return error_; }
  // True when writeAt may be used: a regular file, not a device or a pipe.
  bool seekable() const noexcept { return seekable_; }

  // Writes n bytes at `offset` (positional, for formats whose parts arrive out of order).
  bool writeAt(std::uint64_t offset, const void* bytes, std::size_t n);
  // Writes n bytes after the last appended ones (starting at offset 0).
  bool append(const void* bytes, std::size_t n);
  // Makes the written bytes durable and puts the file in place. After a failure nothing changed.
  bool commit();

  const std::string& path() const noexcept { return path_; }

 private:
  bool fail(int error) noexcept;

  std::string path_;
  std::string temporary_;  // the temporary's name while it has one; empty for direct writes
  int fd_ = -1;
  int error_ = 0;
  bool seekable_ = false;
  bool committed_ = false;
  std::uint64_t appendOffset_ = 0;
};
