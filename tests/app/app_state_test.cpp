#include "app/app_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "app/document.h"
#include "app/module_directory.h"

namespace {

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
    std::memset(out, 'z', sizeof out);
    directoryOfPath(c.path.c_str(), out);
    EXPECT_EQ(std::string(out), c.directory) << c.path;
  }
}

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
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  std::string expected(exe);
  expected.resize(expected.rfind('/') + 1);
  findModuleDirectory();
  EXPECT_EQ(std::string(g_moduleDirectory), expected);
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
  g_state = &state;
  EXPECT_EQ(renderDocument(), 0);
  g_state = nullptr;
}

TEST(AppState, ALongModuleDirectoryLeavesTheSavePathEmptyRatherThanCutShort) {
  const std::string saved(g_moduleDirectory);
  const std::string longDirectory = "/" + std::string(249, 'd') + "/";  // 251 characters
  std::strcpy(g_moduleDirectory, longDirectory.c_str());
  {
    AppState state;
    EXPECT_EQ(std::string(state.saveDirectory), longDirectory);
    EXPECT_STREQ(state.lastSavePath, "");
  }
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
