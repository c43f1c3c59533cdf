#include "output/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

// A first, plain version: a named temporary beside the destination, renamed into place.

SafeFile::SafeFile(const std::string& path) : path_(path) {
  if (path.empty()) {
    fail(ENOENT);
    return;
  }
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    if (S_ISDIR(info.st_mode)) {
      fail(EISDIR);
      return;
    }
    fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) fail(errno);
    return;
  }
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  temporary_ = folder + "/.parquetta-XXXXXX";
  fd_ = mkostemp(temporary_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    temporary_.clear();
    fail(errno);
    return;
  }
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
  seekable_ = true;
}

SafeFile::SafeFile(Stream) : path_("-") {
  // A descriptor of its own, so that commit() closes it like any other and fd 1 stays open.
  fd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0) fail(errno);
}

SafeFile::~SafeFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
}

bool SafeFile::fail(int error) noexcept {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
  return false;
}

bool SafeFile::writeAt(std::uint64_t offset, const void* bytes, std::size_t n) {
  if (error_ != 0) return false;
  if (!seekable_) return fail(ESPIPE);
  const auto* at = static_cast<const char*>(bytes);
  while (n > 0) {
    const ssize_t done = pwrite(fd_, at, n, static_cast<off_t>(offset));
    if (done < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    at += done;
    offset += static_cast<std::uint64_t>(done);
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

bool SafeFile::append(const void* bytes, std::size_t n) {
  if (error_ != 0) return false;
  const auto* at = static_cast<const char*>(bytes);
  while (n > 0) {
    const ssize_t done = seekable_ ? pwrite(fd_, at, n, static_cast<off_t>(appendOffset_)) : write(fd_, at, n);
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
  if (error_ != 0 || committed_) return false;
  if (seekable_ && fsync(fd_) != 0) return fail(errno);
  const int closed = close(fd_);
  fd_ = -1;
  if (closed != 0) return fail(errno);
  if (!temporary_.empty() && rename(temporary_.c_str(), path_.c_str()) != 0) return fail(errno);
  committed_ = true;
  return true;
}
