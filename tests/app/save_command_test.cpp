// SPDX-License-Identifier: MIT
// The Save command with its dialog and messages answered by the test: what is written, where the
// next dialog opens, and what every failure shows and keeps.
#include "app/save_command.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "app/document.h"
#include "app/module_directory.h"
#include "pattern/palette.h"
#include "tests/support/built_program.h"
#include "tests/support/files.h"
#include "tests/support/pillow_reader.h"
#include "tests/support/exr_reader.h"
#include "tests/support/png_readers.h"

using namespace platform;
using namespace output;
using namespace app;

namespace {

using testsupport::differenceFrom;
using testsupport::readText;
using testsupport::readWithPillow;
using testsupport::pngcheckComplaint;
using testsupport::readWithLibpng;

namespace fs = std::filesystem;

std::string currentDirectory() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof buffer) ? buffer : "";
}

// A dialog that answers with a prepared result and, on Chosen, leaves the chosen file's folder
// current, as the real one does.
struct FakeSaveDialog {
  SaveDialogResult result = SaveDialogResult::Cancelled;
  std::string path;
  int type = 0;  // the file type answered with Chosen
  struct Run {
    std::string initialDirectory, proposedName, title, currentDirectory;
    std::vector<std::string> filters, extensions;
  };
  std::vector<Run> runs;
  std::vector<std::pair<std::string, std::string>> messages;

  SaveCommandServices services() {
    SaveCommandServices s;
    s.runSaveDialog = [this](const SaveDialogRequest& r, char (&out)[kSavePathBytes], int& chosenType) {
      Run run{r.initialDirectory, r.proposedName, r.title, currentDirectory(), {}, {}};
      for (int i = 0; i < r.typeCount; ++i) {
        run.filters.push_back(r.types[i].filter);
        run.extensions.push_back(r.types[i].extension);
      }
      runs.push_back(run);
      if (result == SaveDialogResult::Chosen) {
        copyField(out, sizeof out, path.c_str());
        enterFolderOf(out);
        chosenType = type;
      }
      return result;
    };
    s.showMessage = [this](const char* text, const char* title) { messages.emplace_back(text, title); };
    return s;
  }
};

class SaveCommandTest : public testsupport::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    if (HasFatalFailure()) return;
    findModuleDirectory();
    g_state = new AppState;
    ASSERT_EQ(resetAll(), 1);
    // An odd size, so that row padding and the row order show in the file.
    g_state->bitmapWidth = 7;
    g_state->bitmapHeight = 5;
    ASSERT_EQ(applyBitmapSize(), 1);
    folder = fs::canonical(dir_).string();
  }
  void TearDown() override {
    delete g_state;
    g_state = nullptr;
    ::chdir("/");
    TempFolderTest::TearDown();
  }

  void expectPathsKept(const std::string& saveDirectory, const std::string& lastSavePath) {
    EXPECT_EQ(g_state->saveDirectory, saveDirectory);
    EXPECT_EQ(g_state->lastSavePath, lastSavePath);
  }

  std::string folder;
  FakeSaveDialog dialog;
};

TEST_F(SaveCommandTest, WritesTheImageAndTheNextSaveOpensInThatFolder) {
  const std::string moduleDirectory = g_moduleDirectory;
  ASSERT_FALSE(moduleDirectory.empty());
  EXPECT_EQ(g_state->saveDirectory, moduleDirectory);

  dialog.result = SaveDialogResult::Chosen;
  dialog.path = folder + "/tiles.bmp";
  EXPECT_EQ(saveImageWith(dialog.services()), 1);
  EXPECT_TRUE(dialog.messages.empty());
  ASSERT_EQ(dialog.runs.size(), 1u);
  const FakeSaveDialog::Run& first = dialog.runs[0];
  EXPECT_EQ(first.initialDirectory, moduleDirectory);
  EXPECT_EQ(first.currentDirectory + "/", fs::canonical(moduleDirectory).string() + "/");
  EXPECT_EQ(first.proposedName, "Untitled");
  EXPECT_EQ(first.title, "Save File");
  EXPECT_EQ(first.filters, (std::vector<std::string>{"Bitmap files (*.bmp)", "PNG images (*.png)",
                                                     "TIFF images (*.tif *.tiff)", "OpenEXR images (*.exr)"}));
  EXPECT_EQ(first.extensions, (std::vector<std::string>{"bmp", "png", "tif", "exr"}));

  EXPECT_EQ(differenceFrom(readWithPillow(dialog.path), *g_state->image.bitmap), "");
  EXPECT_EQ(g_state->saveDirectory, folder + "/");
  EXPECT_EQ(g_state->lastSavePath, dialog.path);

  // The next save opens where the last one went, and again proposes "Untitled".
  dialog.result = SaveDialogResult::Cancelled;
  ::chdir("/");
  EXPECT_EQ(saveImageWith(dialog.services()), 0);
  ASSERT_EQ(dialog.runs.size(), 2u);
  EXPECT_EQ(dialog.runs[1].initialDirectory, folder + "/");
  EXPECT_EQ(dialog.runs[1].currentDirectory, folder);
  EXPECT_EQ(dialog.runs[1].proposedName, "Untitled");
}

TEST_F(SaveCommandTest, NoImageCancelAndATooLongPathWriteNothing) {
  struct Case {
    const char* name;
    int hasImage;
    SaveDialogResult result;
    std::size_t dialogRuns;
    std::vector<std::pair<std::string, std::string>> messages;
  } cases[] = {
      {"no image", 0, SaveDialogResult::Chosen, 0, {{"Nothing loaded.", "Warning"}}},
      {"cancelled", 1, SaveDialogResult::Cancelled, 1, {}},
      {"path too long", 1, SaveDialogResult::BufferTooSmall, 1,
       {{"There was an error saving the file.", "Error"}}},
  };
  const std::string saveDirectory = g_state->saveDirectory;
  const std::string lastSavePath = g_state->lastSavePath;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSaveDialog d;
    d.result = c.result;
    d.path = folder + "/never.bmp";
    g_state->hasImage = c.hasImage;
    EXPECT_EQ(saveImageWith(d.services()), 0);
    EXPECT_EQ(d.runs.size(), c.dialogRuns);
    EXPECT_EQ(d.messages, c.messages);
    expectPathsKept(saveDirectory, lastSavePath);
    EXPECT_TRUE(fs::is_empty(folder));
  }
}

// A name ending in .bmp or .png is written in that format whatever type was chosen; any other
// name in the chosen type's format.
TEST_F(SaveCommandTest, TheNameOrElseTheChosenTypeDecidesTheFormat) {
  const struct Case {
    const char* name;
    int type;  // 0 "Bitmap files", 1 "PNG images", 2 "TIFF images", 3 "OpenEXR images"
    const char* format;
  } cases[] = {
      {"a.bmp", 0, "BMP"}, {"b.png", 0, "PNG"}, {"c.PNG", 0, "PNG"},   {"d.Bmp", 1, "BMP"},
      {"e.png", 1, "PNG"}, {"f.v2", 1, "PNG"},  {"g.v2", 0, "BMP"},    {"h", 1, "PNG"},
      {"i.tif", 0, "TIFF"}, {"j", 2, "TIFF"},   {"k.TIFF", 1, "TIFF"}, {"l.exr", 0, "EXR"},
      {"m", 3, "EXR"},      {"n.png", 3, "PNG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " with type " + std::to_string(c.type));
    dialog.result = SaveDialogResult::Chosen;
    dialog.path = folder + "/" + c.name;
    dialog.type = c.type;
    EXPECT_EQ(saveImageWith(dialog.services()), 1);
    const Bitmap& image = *g_state->image.bitmap;
    if (std::string(c.format) == "EXR") {
      std::vector<std::uint8_t> rgb;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          for (int k = 2; k >= 0; --k) rgb.push_back(image.row(y)[3 * x + k]);
      EXPECT_EQ(testsupport::exrDifferenceFrom(dialog.path, image.width(), image.height(), rgb.data()), "");
    } else {
      EXPECT_EQ(differenceFrom(readWithPillow(dialog.path), image, c.format), "");
    }
    if (std::string(c.format) == "PNG") {
      EXPECT_EQ(differenceFrom(readWithLibpng(dialog.path), *g_state->image.bitmap, "PNG"), "");
      EXPECT_EQ(pngcheckComplaint(dialog.path), "");
    }
    EXPECT_EQ(g_state->lastSavePath, dialog.path);
  }
  EXPECT_TRUE(dialog.messages.empty());
}

// Replacing an existing .png goes through a temporary: when the disk refuses the new bytes
// part-way, the old file stays whole and nothing else is left in the folder.
TEST_F(SaveCommandTest, APngWriteThatFailsPartWayKeepsTheOldFile) {
  const fs::path old = fs::path(folder) / "old.png";
  { std::ofstream(old) << "the old file"; }
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Past the signature and the header chunk, inside the image data.
    const rlimit limit{60, 60};
    std::signal(SIGXFSZ, SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    dialog.result = SaveDialogResult::Chosen;
    dialog.path = old.string();
    const bool failedWithMessage =
        saveImageWith(dialog.services()) == 0 && dialog.messages.size() == 1 &&
        dialog.messages[0].first == "There was an error writing the file.\n" + old.string() + ": File too large";
    ::_exit(failedWithMessage ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not fail with its message";
  std::ifstream in(old, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the old file");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// Each a file that cannot be created or written, with why.
struct WriteFailure {
  const char* name;
  std::string (*path)(const std::string& folder);
  bool deniedByPermissions;  // root writes there all the same
  int type = 0;              // the file type chosen in the dialog
  int reason = 0;            // the errno value that the message's second line gives
};

void PrintTo(const WriteFailure& failure, std::ostream* out) { *out << failure.name; }

class SaveWriteFailureTest : public SaveCommandTest,
                             public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(SaveWriteFailureTest, ShowsTheWritingErrorAndKeepsThePaths) {
  const WriteFailure& c = GetParam();
  const fs::path readOnly = fs::path(folder) / "read-only";
  fs::create_directory(readOnly);
  fs::create_directory(fs::path(folder) / "a-folder.bmp");
  fs::create_directory(fs::path(folder) / "a-folder.png");
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);

  auto saveAndCheck = [&] {
    const std::string saveDirectory = g_state->saveDirectory;
    const std::string lastSavePath = g_state->lastSavePath;
    dialog.result = SaveDialogResult::Chosen;
    dialog.path = c.path(folder);
    dialog.type = c.type;
    EXPECT_EQ(saveImageWith(dialog.services()), 0);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"There was an error writing the file.\n" + dialog.path + ": " + std::strerror(c.reason), "Warning"}};
    EXPECT_EQ(dialog.messages, expected);
    expectPathsKept(saveDirectory, lastSavePath);
  };
  if (!c.deniedByPermissions || ::geteuid() != 0) {
    saveAndCheck();
    return;
  }
  // Root writes anywhere, so the save runs in a child that has become an ordinary user; its
  // checks report through its exit status. The folders on the way must let that user through.
  for (const fs::path& f : {fs::path(folder), readOnly})
    fs::permissions(f, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    saveAndCheck();
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 2) << "could not become an ordinary user";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save as an ordinary user failed its checks (see above)";
  EXPECT_TRUE(fs::is_empty(readOnly));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SaveWriteFailureTest,
    ::testing::Values(
        WriteFailure{"full_disk", [](const std::string&) { return std::string("/dev/full"); }, false, 0, ENOSPC},
        WriteFailure{"path_is_a_folder",
                     [](const std::string& f) { return f + "/a-folder.bmp"; }, false, 0, EISDIR},
        // The chosen folder was removed after the dialog closed.
        WriteFailure{"folder_that_no_longer_exists",
                     [](const std::string& f) { return f + "/gone/tiles.bmp"; }, false, 0, ENOENT},
        WriteFailure{"folder_that_takes_no_files",
                     [](const std::string&) { return std::string("/proc/parquetta.bmp"); }, false, 0, ENOENT},
        WriteFailure{"folder_without_write_permission",
                     [](const std::string& f) { return f + "/read-only/tiles.bmp"; }, true, 0, EACCES},
        WriteFailure{"png_full_disk", [](const std::string&) { return std::string("/dev/full"); }, false, 1, ENOSPC},
        WriteFailure{"png_path_is_a_folder",
                     [](const std::string& f) { return f + "/a-folder.png"; }, false, 0, EISDIR},
        WriteFailure{"png_folder_that_no_longer_exists",
                     [](const std::string& f) { return f + "/gone/tiles.png"; }, false, 0, ENOENT},
        WriteFailure{"png_folder_without_write_permission",
                     [](const std::string& f) { return f + "/read-only/tiles.png"; }, true, 1, EACCES}),
    [](const auto& info) { return std::string(info.param.name); });

// A format that refuses the file says why in its own words: a TIFF is written at offsets, so a
// device will not do, and the message says so rather than the error of a seek.
TEST_F(SaveCommandTest, AFormatThatRefusesTheFileSaysWhyInItsOwnWords) {
  dialog.result = SaveDialogResult::Chosen;
  dialog.path = "/dev/full";
  dialog.type = 2;
  ASSERT_EQ(kSaveFileTypes[dialog.type].format, ImageFormat::Tiff);
  EXPECT_EQ(saveImageWith(dialog.services()), 0);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"There was an error writing the file.\n/dev/full: a TIFF file needs a regular file, not a pipe or a device",
       "Warning"}};
  EXPECT_EQ(dialog.messages, expected);
}

// Saving over an existing file when the disk fills up part-way: the write fails with the
// writing error and the old file stays whole, with nothing beside it. The full disk is the
// file-size limit, set in a child process so that it ends with it.
TEST_F(SaveCommandTest, AFullDiskKeepsTheOldFileWhole) {
  const fs::path path = fs::path(folder) / "tiles.bmp";
  const std::string old(1000, 'o');
  std::ofstream(path, std::ios::binary) << old;
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Smaller than the 7 x 5 image's 174 bytes.
    const rlimit limit{100, 100};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    const std::string saveDirectory = g_state->saveDirectory;
    const std::string lastSavePath = g_state->lastSavePath;
    dialog.result = SaveDialogResult::Chosen;
    dialog.path = path.string();
    EXPECT_EQ(saveImageWith(dialog.services()), 0);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"There was an error writing the file.\n" + path.string() + ": File too large", "Warning"}};
    EXPECT_EQ(dialog.messages, expected);
    expectPathsKept(saveDirectory, lastSavePath);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the save ended by a signal";
  ASSERT_NE(WEXITSTATUS(status), 2) << "could not set the file-size limit";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save's checks failed (see above)";
  EXPECT_EQ(readText(path), old);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"tiles.bmp"});
}

// The folder after a save is stored with its '/' only when both fit the 256-byte field;
// otherwise the field keeps the folder it held, and nothing runs past it.
TEST_F(SaveCommandTest, TheFolderIsStoredOnlyWhenItFitsWithItsSlash) {
  // A folder of exactly `length` bytes below the temporary one.
  auto folderOfLength = [&](std::size_t length) {
    fs::path p = folder;
    std::size_t have = folder.size();
    while (have < length) {
      const std::size_t part = std::min<std::size_t>(200, length - have - 1);
      p /= std::string(part, 'd');
      have += part + 1;
    }
    fs::create_directories(p);
    EXPECT_EQ(p.string().size(), length);
    return p;
  };
  const char kKept[] = "/kept/";
  struct Case {
    const char* name;
    std::size_t length;  // 0: the root folder
    bool stored;
  } cases[] = {
      {"root keeps its one slash", 0, true},
      {"254 bytes and the slash fit", 254, true},
      {"255 bytes leave no room for the slash", 255, false},
      {"longer than the field", 300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = c.length == 0 ? fs::path("/") : folderOfLength(c.length);
    ASSERT_EQ(::chdir(target.c_str()), 0);
    char field[kSavePathBytes];
    std::memset(field, 'x', sizeof field);
    copyField(field, sizeof field, kKept);
    EXPECT_EQ(storeCurrentDirectory(field), c.stored ? 1 : 0);
    const std::string expected =
        !c.stored ? kKept : c.length == 0 ? "/" : target.string() + "/";
    EXPECT_EQ(std::string(field), expected);
    EXPECT_EQ(field[sizeof field - 1], '\0');
  }

  // The same through a whole save: a short chosen path whose folder is long once resolved is
  // written, and the folder of the save before stays.
  const fs::path link = fs::path(folder) / "l";
  fs::create_directory_symlink(folderOfLength(300), link);
  const std::string saveDirectory = g_state->saveDirectory;
  dialog.result = SaveDialogResult::Chosen;
  dialog.path = (link / "deep.bmp").string();
  EXPECT_EQ(saveImageWith(dialog.services()), 1);
  EXPECT_TRUE(dialog.messages.empty());
  EXPECT_EQ(g_state->saveDirectory, saveDirectory);
  EXPECT_EQ(g_state->lastSavePath, dialog.path);
  EXPECT_EQ(differenceFrom(readWithPillow(dialog.path), *g_state->image.bitmap), "");
}

}  // namespace

namespace {

// The image and its cell map from Save, byte for byte what the renderer writes with the same
// settings and --cell-map: coordinates with automatic font colours, the grid apart from the text
// (edge cells partial or not), the bottom-left origin, circles and the checker.
TEST_F(SaveCommandTest, TheCellMapGoesBesideTheImageAsTheRendererWritesIt) {
  std::string why;
  const fs::path renderer = testsupport::builtProgram("parquetta-render", why);
  if (renderer.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* name;
    const char* options;  // the renderer's, after --width, --height and --text
    const char* extension;
    void (*set)(app::AppState&);
  } cases[] = {
      {"coordinates over runs of the text", "--repeat 2 --labels coordinates --font-color auto", "png",
       [](app::AppState& s) {
         s.repeat = 2;
         s.labels = pattern::CellLabels::Coordinates;
         s.fontColorAuto = 1;
       }},
      {"coordinates chosen, then the default preset, without a font colour", "--labels coordinates --palette default",
       "png",
       [](app::AppState& s) {
         s.chooseLabels(pattern::CellLabels::Coordinates);
         s.choosePalette(*pattern::findPalettePreset("default"));
       }},
      {"5 x 4 cells from the bottom with circles", "--cells 5x4 --labels coordinates --origin bottom-left --marks circles",
       "png",
       [](app::AppState& s) {
         s.grid = {5, 4, 0, 0};
         s.labels = pattern::CellLabels::Coordinates;
         s.fontColorAuto = 1;
         s.origin = pattern::LabelOrigin::BottomLeft;
         s.marks = pattern::CellMarks::Circles;
       }},
      {"square cells, as many rows as fit", "--cells 6 --subdivide 3 --no-lines", "bmp",
       [](app::AppState& s) {
         s.grid = {6, 0, 0, 0};
         s.subdivide = 3;
         s.drawLines = 0;
       }},
      {"9 x 7 cells, partial at the edges", "--cell-size 9x7 --origin bottom-left --labels coordinates --subdivide 2",
       "png",
       [](app::AppState& s) {
         s.grid = {0, 0, 9, 7};
         s.origin = pattern::LabelOrigin::BottomLeft;
         s.labels = pattern::CellLabels::Coordinates;
         s.fontColorAuto = 1;
         s.subdivide = 2;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(resetAll(), 1);
    g_state->bitmapWidth = 61;
    g_state->bitmapHeight = 47;
    copyField(g_state->text, sizeof g_state->text, "AbC");
    g_state->textLength = 3;
    g_state->saveCellMap = 1;
    c.set(*g_state);
    ASSERT_EQ(applyBitmapSize(), 1);
    ASSERT_EQ(g_state->patternRendered, 1);
    const std::string saved = folder + "/tiles." + c.extension;
    const std::string rendered = folder + "/r." + c.extension;
    dialog.messages.clear();
    dialog.result = SaveDialogResult::Chosen;
    dialog.path = saved;
    EXPECT_EQ(saveImageWith(dialog.services()), 1);
    EXPECT_TRUE(dialog.messages.empty());

    const std::string command = renderer.string() + " --width 61 --height 47 --text AbC " + c.options + " -o " +
                                rendered + " --cell-map " + folder + "/r.json";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(readText(folder + "/tiles.json"), readText(folder + "/r.json"));
    EXPECT_EQ(readText(saved), readText(rendered));
  }
}

// Image and map are one change: a map that cannot be put in place leaves no image either, and
// the message names the map.
TEST_F(SaveCommandTest, AMapThatCannotBeWrittenLeavesNoImage) {
  g_state->saveCellMap = 1;
  fs::create_directory(folder + "/tiles.json");
  dialog.result = SaveDialogResult::Chosen;
  dialog.path = folder + "/tiles.bmp";
  EXPECT_EQ(saveImageWith(dialog.services()), 0);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"There was an error writing the file.\n" + folder + "/tiles.json: Is a directory", "Warning"}};
  EXPECT_EQ(dialog.messages, expected);
  EXPECT_FALSE(fs::exists(folder + "/tiles.bmp"));
}

TEST(CellMapPath, ReplacesTheExtension) {
  EXPECT_EQ(cellMapPathFor("/a/tiles.bmp"), "/a/tiles.json");
  EXPECT_EQ(cellMapPathFor("/a.b/tiles"), "/a.b/tiles.json");
  EXPECT_EQ(cellMapPathFor("/a/.hidden"), "/a/.hidden.json");
  EXPECT_EQ(cellMapPathFor("/a/tiles.json"), "/a/tiles.json.json");
}

}  // namespace
