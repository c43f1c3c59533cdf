/*
 * Writes a bitmap to a path so that a regular file there is replaced only after the new image has
 * been written. A BMP for a named path goes to a temporary file that is then renamed over the
 * target; other formats, and "-" for standard output, go through a SafeFile that is committed
 * last. Both routes refuse a regular file the user may not write, and return false with an
 * errno-style code in `error`.
 */
#include "cli/replacing_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "output/bmp_writer.h"
#include "output/safe_file.h"

bool writeBmpFileReplacing(const std::string& path, const platform::Bitmap& bitmap, int& error) {
  struct stat info {};
  const bool exists = stat(path.c_str(), &info) == 0;
  // A rename would replace a file that the user may not write; refuse it as a direct write would.
  if (exists && S_ISREG(info.st_mode) && access(path.c_str(), W_OK) != 0) {
    error = errno;
    return false;
  }
  // Devices and pipes are written in place, since a rename would put a regular file where they
  // stood. `error` is set here even on success, so it means something only after false.
  if (exists && !S_ISREG(info.st_mode)) {
    if (S_ISDIR(info.st_mode)) {
      error = EISDIR;
      return false;
    }
    errno = 0;
    const bool ok = writeBmpFile(path.c_str(), &bitmap) == 1;
    error = errno != 0 ? errno : EIO;
    return ok;
  }
  // The temporary shares the target's folder because rename cannot cross file systems: "out/a.bmp"
  // gives "out/", a bare "a.bmp" gives ".".
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  std::string temporary = folder + "/.parquetta-XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    error = errno;
    return false;
  }
  // mkstemp creates the file with mode 0600; this restores the usual mode, so a umask of 022 gives
  // 0644. The mask can only be read by setting it, hence the second call.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  // Cleared so that a failure which sets no errno reports EIO, not a stale code.
  errno = 0;
  if (writeBmpFile(temporary.c_str(), &bitmap) != 1) {
    error = errno != 0 ? errno : EIO;
    unlink(temporary.c_str());
    return false;
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    error = errno;
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool writeImageReplacing(const std::string& path, ImageFormat format, const platform::Bitmap& bitmap, int& error) {
  if (path != "-" && format == ImageFormat::Bmp) return writeBmpFileReplacing(path, bitmap, error);
  struct stat info {};
  if (path != "-" && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), W_OK) != 0) {
    error = errno;
    return false;
  }
  std::optional<SafeFile> file;
  if (path == "-") {
    file.emplace(SafeFile::Stream::StandardOutput);
  } else {
    file.emplace(path);
  }
  if (!file->ok()) {
    error = file->error();
    return false;
  }
  if (!writeImageFile(*file, format, bitmap, error)) return false;
  if (!file->commit()) {
    error = file->error();
    return false;
  }
  return true;
}
