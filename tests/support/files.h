// SPDX-License-Identifier: MIT
#pragma once
// A file's whole contents, read back to be checked, and a test's own scratch folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Every byte of the file; empty when it cannot be read.
inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The same bytes as a string, for text files and for comparing whole files.
inline std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh folder under /tmp, removed with all it holds when the object goes.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = "/tmp/parquetta-test.XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // Folders a test left closed are opened first, so that everything goes.
  ~TempFolder() {
    if (path_.empty()) return;
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const auto& entry : fs::recursive_directory_iterator(path_, ignored))
      if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  // Empty when the folder could not be made.
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

// A fixture whose every test gets a fresh folder under /tmp, `dir_`, removed with all it holds
// when the test ends.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.emplace();
    ASSERT_FALSE(folder_->path().empty());
    dir_ = folder_->path();
  }
  void TearDown() override { folder_.reset(); }
  std::filesystem::path dir_;

 private:
  std::optional<TempFolder> folder_;
};

}  // namespace testsupport
