// SPDX-License-Identifier: MIT
// Runs the real parquetta-render binary in a fresh folder and looks at its status, its streams and
// the files it leaves. Glyph pixels depend on the installed faces, so only sizes, headers and
// glyph-free pixels are checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/arguments.h"
#include "tests/support/bmp_file.h"
#include "tests/support/built_program.h"
#include "tests/support/program_run.h"
#include "tests/support/files.h"
#include "pattern/thumbnail.h"
#include "tests/support/exr_reader.h"
#include "tests/support/png_readers.h"

namespace fs = std::filesystem;

namespace {

using testsupport::Args;

// What the child process gets besides its arguments.
struct Limits {
  std::optional<rlim_t> addressSpace;  // RLIMIT_AS, bytes
  std::optional<rlim_t> fileSize;      // RLIMIT_FSIZE, bytes; SIGXFSZ as the shell leaves it
  std::vector<std::pair<std::string, std::string>> environment;  // variables set for the run
  std::string fontconfigFile;          // FONTCONFIG_FILE when not empty
  std::optional<uid_t> user;           // run as this user and group (root tests as an ordinary user)
  std::string stdoutPath;              // standard output goes here instead of a file read back
};

// AddressSanitizer reserves terabytes of address space for its shadow memory at start-up, so under
// it a cap would stop every run before main; the peak resident size still shows what was touched.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PARQUETTA_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(PARQUETTA_UNDER_ASAN)
constexpr bool kAddressSpaceCanBeCapped = false;
#else
constexpr bool kAddressSpaceCanBeCapped = true;
#endif

Limits capAddressSpace(rlim_t bytes) {
  Limits l;
  if (kAddressSpaceCanBeCapped) l.addressSpace = bytes;
  return l;
}

Limits capFileSize(rlim_t bytes) {
  Limits l;
  l.fileSize = bytes;
  return l;
}

struct RunResult {
  int status = -1;  // exit status, or -1 when the process did not exit normally
  std::string out;
  std::string err;
  long maxResidentKb = 0;
};

using testsupport::bmpHeaderOf;
using testsupport::bmpPixelRgb;
using testsupport::exrDifferenceFrom;
using testsupport::readBytes;
using testsupport::readText;
using testsupport::PillowImage;
using testsupport::pngcheckComplaint;
using testsupport::readWithLibpng;
using testsupport::readWithPillow;
using testsupport::zlibComplaint;

using testsupport::joined;

// The folder a failing run starts in: empty, or holding an earlier image and thumbnail under the
// names the runs write to.
enum class Earlier { kNothing, kImageAndThumbnail };

const char* describe(Earlier earlier) {
  return earlier == Earlier::kNothing ? "into an empty folder" : "over an earlier out.bmp and thumb.bmp";
}

// Each entry of a folder, by relative path, with its type, permissions and contents (a file's
// bytes, a link's target), so that any file made, removed or changed shows.
using Snapshot = std::map<std::string, std::string>;

std::string lineCount(const std::string& text) {
  return std::to_string(std::count(text.begin(), text.end(), '\n')) + " lines";
}

class RenderCliTest : public testsupport::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    if (HasFatalFailure()) return;
    std::string why;
    binary_ = testsupport::builtProgram("parquetta-render", why);
    ASSERT_FALSE(binary_.empty()) << why;
    // The streams lie beside the run's folder, so that they are not among the files it leaves.
    streams_ = fs::path(dir_.string() + ".streams");
    fs::create_directory(streams_);
  }

  void TearDown() override {
    std::error_code ignored;
    for (const fs::path& d : {streams_, userCopy_}) {
      if (d.empty()) continue;
      for (const auto& entry : fs::recursive_directory_iterator(d, ignored))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      fs::remove_all(d, ignored);
    }
    TempFolderTest::TearDown();
  }

  // The build folder may lie where only root can enter (a checkout in a fresh mktemp -d), so an
  // ordinary user runs a copy of the binary from a folder that everyone may read, with a copy of
  // LeakSanitizer's suppressions when a sanitizer run names them. Sets `lsanOptions` to the
  // options that name the copy, or leaves it empty.
  fs::path userCopy(std::string& lsanOptions) {
    if (userCopy_.empty()) {
      char pattern[] = "/tmp/render_cli_bin.XXXXXX";
      if (mkdtemp(pattern) == nullptr) return {};
      userCopy_ = pattern;
      fs::permissions(userCopy_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
      fs::copy_file(binary_, userCopy_ / binary_.filename());
    }
    const char* options = std::getenv("LSAN_OPTIONS");
    const std::string key = "suppressions=";
    const std::string all = options != nullptr ? options : "";
    const std::size_t at = all.find(key);
    if (at != std::string::npos) {
      const std::size_t end = all.find(':', at);
      const fs::path suppressions = all.substr(at + key.size(), end == std::string::npos ? end : end - at - key.size());
      const fs::path copy = userCopy_ / "lsan.supp";
      std::error_code ignored;
      fs::copy_file(suppressions, copy, fs::copy_options::overwrite_existing, ignored);
      lsanOptions = all.substr(0, at) + key + copy.string() + (end == std::string::npos ? "" : all.substr(end));
    }
    return userCopy_ / binary_.filename();
  }

  // Runs the binary with `dir_` as its current folder; the streams go to files outside it so
  // that the folder holds only what the program wrote.
  RunResult run(const Args& args, const Limits& limits = {}) {
    std::string lsanOptions;
    testsupport::ProgramLaunch launch;
    launch.program = limits.user ? userCopy(lsanOptions) : binary_;
    launch.args = args;
    launch.workDir = dir_;
    launch.outPath = limits.stdoutPath.empty() ? streams_ / "out" : fs::path(limits.stdoutPath);
    launch.errPath = streams_ / "err";
    launch.readOut = limits.stdoutPath.empty();
    if (!limits.fontconfigFile.empty()) launch.environment.emplace_back("FONTCONFIG_FILE", limits.fontconfigFile);
    if (!lsanOptions.empty()) launch.environment.emplace_back("LSAN_OPTIONS", lsanOptions);
    for (const auto& [variable, value] : limits.environment) launch.environment.emplace_back(variable, value);
    launch.inChild = [&limits] {
      if (limits.addressSpace) {
        const rlimit l{*limits.addressSpace, *limits.addressSpace};
        if (setrlimit(RLIMIT_AS, &l) != 0) return false;
      }
      if (limits.fileSize) {
        const rlimit l{*limits.fileSize, *limits.fileSize};
        if (setrlimit(RLIMIT_FSIZE, &l) != 0) return false;
      }
      return !limits.user || (setgid(*limits.user) == 0 && setuid(*limits.user) == 0);
    };
    const testsupport::ProgramRun r = testsupport::runProgram(launch);
    RunResult result;
    result.status = r.status;
    result.out = r.out;
    result.err = r.err;
    result.maxResidentKb = r.maxResidentKb;
    return result;
  }

  std::vector<std::string> filesLeft() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
      names.push_back(entry.path().lexically_relative(dir_).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Empties `dir_`, then makes `folders` in it and, for Earlier::kImageAndThumbnail, an earlier
  // out.bmp and thumb.bmp. Returns what the folder then holds.
  Snapshot startWith(Earlier earlier, std::initializer_list<const char*> folders = {}) const {
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
    for (const char* folder : folders) fs::create_directory(dir_ / folder);
    if (earlier == Earlier::kImageAndThumbnail) {
      std::ofstream(dir_ / "out.bmp", std::ios::binary) << "the earlier image\n";
      std::ofstream(dir_ / "thumb.bmp", std::ios::binary) << "the earlier thumbnail\n";
    }
    return snapshot();
  }

  Snapshot snapshot() const {
    Snapshot entries;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      const fs::file_status status = entry.symlink_status();
      std::string& what = entries[entry.path().lexically_relative(dir_).string()];
      what = "mode " + std::to_string(static_cast<unsigned>(status.permissions())) + ", ";
      if (fs::is_symlink(status)) what += "link to " + fs::read_symlink(entry.path()).string();
      else if (fs::is_directory(status)) what += "folder";
      else what += "file: " + readText(entry.path());
    }
    return entries;
  }

  // "" when the folder holds exactly `before`, byte for byte; else each entry that was made (an
  // image, a thumbnail or a temporary), removed or changed.
  std::string changesSince(const Snapshot& before) const {
    const Snapshot after = snapshot();
    std::string changes;
    for (const auto& [path, what] : after) {
      const auto old = before.find(path);
      if (old == before.end()) changes += " left " + path + ";";
      else if (old->second != what) changes += " changed " + path + ";";
    }
    for (const auto& [path, what] : before)
      if (after.count(path) == 0) changes += " removed " + path + ";";
    return changes;
  }

  // Header fields and size of a written .bmp of width x height.
  void expectBmp(const fs::path& path, int width, int height, const std::string& name) const {
    const std::vector<std::uint8_t> file = readBytes(path);
    const std::uint32_t stride = (3 * width + 3) & ~3u;
    const std::uint32_t imageBytes = stride * height;
    const auto header = bmpHeaderOf(file);
    ASSERT_TRUE(header) << name << ": " << path << " is shorter than a header";
    EXPECT_EQ(file[0], 'B') << name;
    EXPECT_EQ(file[1], 'M') << name;
    EXPECT_EQ(file.size(), 54u + imageBytes) << name << ": file size";
    EXPECT_EQ(header->bfSize, 54u + imageBytes) << name << ": bfSize";
    EXPECT_EQ(header->bfOffBits, 54u) << name << ": bfOffBits";
    EXPECT_EQ(header->biSize, 40u) << name << ": biSize";
    EXPECT_EQ(header->biWidth, width) << name << ": biWidth";
    EXPECT_EQ(header->biHeight, height) << name << ": biHeight";
    EXPECT_EQ(header->biPlanes, 1u) << name << ": biPlanes";
    EXPECT_EQ(header->biBitCount, 24u) << name << ": biBitCount";
    EXPECT_EQ(header->biCompression, 0u) << name << ": biCompression";
    EXPECT_EQ(header->biSizeImage, imageBytes) << name << ": biSizeImage";
    EXPECT_EQ(header->biXPelsPerMeter, 300) << name << ": biXPelsPerMeter";
    EXPECT_EQ(header->biYPelsPerMeter, 300) << name << ": biYPelsPerMeter";
  }

  // When the tests run as root, the runs under `limits` run as an ordinary user, so that nothing
  // the system keeps (such as a font cache) is touched: the run's folder and everything in the
  // folder of its streams are opened to everyone.
  void asOrdinaryUser(Limits& limits) const {
    if (geteuid() != 0) return;
    limits.user = 65534;
    fs::permissions(dir_, fs::perms::all);
    for (const auto& entry : fs::recursive_directory_iterator(streams_)) fs::permissions(entry.path(), fs::perms::all);
    fs::permissions(streams_, fs::perms::all);
  }

  // Runs `args` under `limits` with the address space capped at each of `mibs` MiB in turn, each
  // in an empty folder: every run leaves `output` holding `whole` (`other` says what a file it
  // holds otherwise is), or exits 1 with one line and leaves no file; none dies by a signal. Some
  // limit must be high enough for the file and some too low for it.
  void sweepAddressSpace(const Args& args, Limits limits, const std::vector<double>& mibs, const fs::path& output,
                         const std::vector<std::uint8_t>& whole,
                         const std::function<std::string(const std::vector<std::uint8_t>&)>& other) {
    int wrote = 0, refused = 0;
    for (const double mib : mibs) {
      startWith(Earlier::kNothing);
      limits.addressSpace = static_cast<rlim_t>(mib * 1048576);
      const RunResult r = run(args, limits);
      ASSERT_NE(r.status, 126) << "could not start the run as an ordinary user";
      if (r.status == 0) {
        ++wrote;
        const std::vector<std::uint8_t> file = readBytes(dir_ / output);
        EXPECT_TRUE(file == whole) << mib << " MiB: " << other(file);
        continue;
      }
      ++refused;
      EXPECT_EQ(r.status, 1) << mib << " MiB: " << (r.status < 0 ? "killed by a signal" : r.err);
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << mib << " MiB: " << r.err;
      EXPECT_EQ(filesLeft(), std::vector<std::string>{}) << mib << " MiB";
    }
    EXPECT_GT(wrote, 0) << "no limit was high enough";
    EXPECT_GT(refused, 0) << "no limit was low enough";
  }

  fs::path binary_;
  fs::path streams_;
  fs::path userCopy_;  // the folder with the ordinary user's copy of the binary, once made
};

TEST_F(RenderCliTest, DefaultRenderWritesA512SquareFile) {
  const RunResult r = run({"-o", "out.bmp"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(filesLeft(), std::vector<std::string>{"out.bmp"}) << "a temporary file was left behind";
  expectBmp(dir_ / "out.bmp", 512, 512, "default");
  EXPECT_EQ(fs::file_size(dir_ / "out.bmp"), 786486u);
}

// The format follows the extension in any case, or --format over it; a name without extension
// stays a .bmp. Every PNG and TIFF holds exactly the pixels of the .bmp of the same settings, as
// Pillow decodes it (and libpng and pngcheck each PNG, with zlib's own check of the compressed
// data); every OpenEXR file the linear light of those pixels, as OpenImageIO reads it.
TEST_F(RenderCliTest, FormatFollowsTheExtensionOrTheFormatOption) {
  // An odd size, so that the .bmp rows carry padding that the PNG rows must not.
  const Args settings = {"--width", "301", "--height", "203", "--repeat", "2"};
  auto withSettings = [&](Args more) {
    Args args = settings;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const RunResult reference = run(withSettings({"--thumbnail", "ref-thumb.bmp", "-o", "ref.bmp"}));
  ASSERT_EQ(reference.status, 0) << reference.err;
  const PillowImage image = readWithPillow((dir_ / "ref.bmp").string());
  const PillowImage thumbnail = readWithPillow((dir_ / "ref-thumb.bmp").string());
  ASSERT_EQ(image.error, "");
  ASSERT_EQ(thumbnail.error, "");

  struct Case {
    Args args;
    const char* file;
    const char* format;  // as Pillow names it
    bool isThumbnail;
  };
  const Case cases[] = {
      {{"-o", "a.png"}, "a.png", "PNG", false},
      {{"-o", "b.PNG"}, "b.PNG", "PNG", false},
      {{"-o", "c.Bmp"}, "c.Bmp", "BMP", false},
      {{"--format", "png", "-o", "d.bmp"}, "d.bmp", "PNG", false},
      {{"--format", "BMP", "-o", "e.png"}, "e.png", "BMP", false},
      {{"--format", "png", "-o", "f.data"}, "f.data", "PNG", false},
      {{"-o", "g"}, "g", "BMP", false},
      {{"--thumbnail", "t.png", "-o", "h.bmp"}, "t.png", "PNG", true},
      {{"--thumbnail", "u.PNG", "-o", "i.png"}, "u.PNG", "PNG", true},
      {{"--thumbnail", "v.bmp", "--format", "png", "-o", "j.png"}, "v.bmp", "BMP", true},
      {{"-o", "k.tif"}, "k.tif", "TIFF", false},
      {{"-o", "l.TIFF"}, "l.TIFF", "TIFF", false},
      {{"--format", "Tiff", "-o", "m.data"}, "m.data", "TIFF", false},
      {{"--thumbnail", "w.tiff", "-o", "n.bmp"}, "w.tiff", "TIFF", true},
      {{"-o", "o.exr"}, "o.exr", "EXR", false},
      {{"--format", "exr", "-o", "p.png"}, "p.png", "EXR", false},
      {{"--thumbnail", "x.EXR", "-o", "q.bmp"}, "x.EXR", "EXR", true},
  };
  for (const Case& c : cases) {
    const std::string name = joined(c.args);
    const RunResult r = run(withSettings(c.args));
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    const PillowImage& want = c.isThumbnail ? thumbnail : image;
    const std::string path = (dir_ / c.file).string();
    if (std::string(c.format) == "EXR") {
      EXPECT_EQ(exrDifferenceFrom(path, want.width, want.height, reinterpret_cast<const std::uint8_t*>(want.rgb.data())), "")
          << name;
      continue;
    }
    const PillowImage byPillow = readWithPillow(path);
    EXPECT_EQ(byPillow.error, "") << name;
    EXPECT_EQ(byPillow.format, c.format) << name;
    EXPECT_EQ(byPillow.width, want.width) << name;
    EXPECT_EQ(byPillow.height, want.height) << name;
    EXPECT_TRUE(byPillow.rgb == want.rgb) << name << ": Pillow's pixels differ from the .bmp's";
    if (std::string(c.format) != "PNG") continue;
    const PillowImage byLibpng = readWithLibpng(path);
    EXPECT_EQ(byLibpng.error, "") << name;
    EXPECT_TRUE(byLibpng.rgb == want.rgb) << name << ": libpng's pixels differ from the .bmp's";
    EXPECT_EQ(pngcheckComplaint(path), "") << name;
    EXPECT_EQ(zlibComplaint(readBytes(path), static_cast<std::size_t>(want.height) * (1 + 3 * want.width)), "")
        << name;
  }
}

// What a command prints on standard output and standard error.
std::string outputOf(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "cannot start " + command;
  std::string output;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  ::pclose(pipe);
  return output;
}

// --ppi writes the resolution and --color-tag the colour space into the file, each read back by
// a reader of the format's own; the pixels stay those of the .bmp. Without them a PNG holds no
// chunk but IHDR, IDAT and IEND, and a .bmp says 300 pixels per metre.
TEST_F(RenderCliTest, ResolutionAndColourTagsReachTheFile) {
  const Args settings = {"--width", "61", "--height", "45", "--repeat", "2"};
  auto withSettings = [&](Args more) {
    Args args = settings;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  ASSERT_EQ(run(withSettings({"-o", "ref.bmp"})).status, 0);
  const PillowImage reference = readWithPillow((dir_ / "ref.bmp").string());
  struct Case {
    Args args;
    const char* file;
    std::vector<std::string> pngChunks;  // the chunk types before the first IDAT; PNG only
    std::vector<std::string> infoHas;    // what tiffinfo or oiiotool --info -v prints
    std::vector<std::string> infoLacks;
    std::uint32_t bmpPerMetre;           // .bmp only
  };
  const Case cases[] = {
      {{"-o", "plain.png"}, "plain.png", {"IHDR"}, {}, {}, 0},
      {{"--ppi", "300", "-o", "a.png"}, "a.png", {"IHDR", "pHYs"}, {}, {}, 0},
      {{"--color-tag", "srgb", "--ppi=72", "-o", "b.png"}, "b.png", {"IHDR", "gAMA", "cHRM", "sRGB", "pHYs"}, {}, {}, 0},
      {{"--color-tag", "none", "-o", "c.png"}, "c.png", {"IHDR"}, {}, {}, 0},
      // TIFF 6.0 wants a resolution in an RGB image: the .bmp's 300 pixels per metre without --ppi.
      {{"-o", "d.tif"}, "d.tif", {}, {"ICC Profile: <present>", "Resolution: 3, 3 pixels/cm"}, {"inch"}, 0},
      {{"--ppi", "300", "-o", "e.tif"}, "e.tif", {}, {"Resolution: 300, 300 pixels/inch", "ICC Profile"}, {}, 0},
      {{"--color-tag", "none", "-o", "f.tif"}, "f.tif", {}, {"AdobeDeflate"}, {"ICC"}, 0},
      {{"-o", "g.exr"}, "g.exr", {}, {"chromaticities: 0.64, 0.33, 0.3, 0.6, 0.15, 0.06, 0.3127, 0.329"}, {}, 0},
      {{"--color-tag", "none", "-o", "h.exr"}, "h.exr", {}, {"3 channel, half openexr"}, {"chromaticities"}, 0},
      {{"-o", "i.bmp"}, "i.bmp", {}, {}, {}, 300},
      {{"--ppi", "300", "-o", "j.bmp"}, "j.bmp", {}, {}, {}, 11811},
  };
  for (const Case& c : cases) {
    const std::string name = joined(c.args);
    const RunResult r = run(withSettings(c.args));
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    const std::string path = (dir_ / c.file).string();
    const std::string file(c.file);
    const std::string extension = file.substr(file.rfind('.'));
    if (extension == ".exr") {
      EXPECT_EQ(exrDifferenceFrom(path, reference.width, reference.height,
                                  reinterpret_cast<const std::uint8_t*>(reference.rgb.data())), "") << name;
    } else {
      EXPECT_TRUE(readWithPillow(path).rgb == reference.rgb) << name << ": the pixels differ from the .bmp's";
    }
    if (extension == ".png") {
      std::vector<std::string> types = testsupport::pngChunkTypes(readBytes(path));
      types.erase(std::find(types.begin(), types.end(), "IDAT"), types.end());
      EXPECT_EQ(types, c.pngChunks) << name;
      EXPECT_EQ(pngcheckComplaint(path), "") << name;
    }
    if (extension == ".tif" || extension == ".exr") {
      const std::string info = outputOf(extension == ".tif" ? "tiffinfo '" + path + "'" : "oiiotool --info -v '" + path + "'");
      for (const std::string& has : c.infoHas) EXPECT_NE(info.find(has), std::string::npos) << name << ": " << info;
      for (const std::string& lacks : c.infoLacks) EXPECT_EQ(info.find(lacks), std::string::npos) << name << ": " << info;
    }
    if (extension == ".bmp") {
      const std::vector<std::uint8_t> bytes = readBytes(path);
      ASSERT_GE(bytes.size(), 46u);
      for (const std::size_t at : {38u, 42u}) {
        const std::uint32_t perMetre = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t{bytes[at + 3]} << 24;
        EXPECT_EQ(perMetre, c.bmpPerMetre) << name;
      }
    }
  }
  // pHYs in a PNG as Pillow reads it: 11811 per metre is 300 per inch to within a rounding.
  const std::string dpi = outputOf("/usr/bin/python3 -c 'from PIL import Image; print(round(Image.open(\"" +
                                   (dir_ / "a.png").string() + "\").info[\"dpi\"][0]))'");
  EXPECT_EQ(dpi, "300\n");
  // And Pillow's reading of the TIFF without --ppi: 300 per metre, 7.62 per inch, not 1.
  const std::string tiffDpi = outputOf("/usr/bin/python3 -c 'from PIL import Image; print(Image.open(\"" +
                                       (dir_ / "d.tif").string() + "\").info[\"dpi\"])'");
  EXPECT_EQ(tiffDpi, "(7.62, 7.62)\n");
}

// Past the 2^31 bytes of pixels that a .bmp can hold, PNG and TIFF still stream: the files pass
// pngcheck's full check and tiffinfo's reading of the header, with the thumbnail and the cell
// map beside them; the .bmp is refused in one line and nothing is written.
TEST_F(RenderCliTest, ImagesPastTheBmpLimitStreamAsPngAndTiff) {
  const Args size = {"--width", "26800", "--height", "26800", "--repeat", "32"};  // 2.15 GB of pixels
  auto withSize = [&](Args more) {
    Args args = size;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const RunResult bmp = run(withSize({"-o", "big.bmp"}));
  EXPECT_EQ(bmp.status, 1) << bmp.err;
  EXPECT_NE(bmp.err.find("a .bmp file cannot hold 26800 x 26800 pixels"), std::string::npos) << bmp.err;
  EXPECT_EQ(filesLeft(), std::vector<std::string>{});

  const RunResult png = run(withSize({"--thumbnail", "thumb.png", "--cell-map", "map.json", "-o", "big.png"}));
  ASSERT_EQ(png.status, 0) << png.err;
  EXPECT_EQ(pngcheckComplaint((dir_ / "big.png").string()), "");
  const std::vector<std::uint8_t> header = readBytes(dir_ / "big.png");
  ASSERT_GE(header.size(), 24u);
  EXPECT_EQ(std::vector<std::uint8_t>(header.begin() + 16, header.begin() + 24),
            (std::vector<std::uint8_t>{0, 0, 0x68, 0xB0, 0, 0, 0x68, 0xB0}));  // 26800 x 26800
  const PillowImage thumbnail = readWithPillow((dir_ / "thumb.png").string());
  const imaging::BitmapSize thumbnailSize = pattern::thumbnailSize(26800, 26800);
  EXPECT_EQ(thumbnail.width, thumbnailSize.width);
  EXPECT_EQ(thumbnail.height, thumbnailSize.height);
  EXPECT_NE(readText(dir_ / "map.json").find("\"width\": 26800"), std::string::npos);

  const RunResult tiff = run(withSize({"-o", "big.tif"}));
  ASSERT_EQ(tiff.status, 0) << tiff.err;
  const std::string info = outputOf("tiffinfo '" + (dir_ / "big.tif").string() + "'");
  EXPECT_NE(info.find("Image Width: 26800 Image Length: 26800"), std::string::npos) << info;
}

// Rows too wide to hand over whole reach the PNG encoder in pieces, and it cuts them into parts
// that helpers compress side by side and joins them into one stream: the file holds the pixels
// of the same picture written as a .bmp, whatever the threads (libpng's reader refuses rows of
// more than a million pixels, so Pillow reads it).
TEST_F(RenderCliTest, RowsTooWideToHoldWholeKeepTheirPixelsInPng) {
  // Rows of 9 MB: 9 parts of about 1 MiB each, runs of one colour and the labels' glyphs.
  const Args size = {"--width", "3000000", "--height", "16", "--cells", "100x1"};
  auto withSize = [&](Args more) {
    Args args = size;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const RunResult bmp = run(withSize({"-o", "wide.bmp"}));
  ASSERT_EQ(bmp.status, 0) << bmp.err;
  const PillowImage want = readWithPillow((dir_ / "wide.bmp").string());
  ASSERT_EQ(want.error, "");
  ASSERT_EQ(want.width, 3000000);
  std::vector<std::uint8_t> oneThread;
  for (const char* threads : {"1", "4"}) {
    Limits limits;
    limits.environment = {{"PARQUETTA_THREADS", threads}};
    const RunResult png = run(withSize({"-o", "wide.png"}), limits);
    ASSERT_EQ(png.status, 0) << png.err;
    const std::string path = (dir_ / "wide.png").string();
    EXPECT_EQ(pngcheckComplaint(path), "") << threads;
    const PillowImage pillow = readWithPillow(path);
    EXPECT_EQ(pillow.error, "") << threads;
    EXPECT_TRUE(pillow.rgb == want.rgb) << threads << " threads: Pillow finds other pixels";
    const std::vector<std::uint8_t> bytes = readBytes(dir_ / "wide.png");
    // The one check of the Adler-32 over the joined parts.
    EXPECT_EQ(zlibComplaint(bytes, 16 * (1 + std::size_t{9000000})), "") << threads;
    if (oneThread.empty()) {
      oneThread = bytes;
    } else {
      EXPECT_TRUE(bytes == oneThread) << "the file differs with " << threads << " threads";
    }
  }
}

// "-o -" writes the image to standard output, into a pipe or a file, as .bmp unless --format
// says otherwise; the bytes are those of the same image written to a named file. TIFF and
// OpenEXR place their tables after the pixels were written, so a pipe gets a message instead.
TEST_F(RenderCliTest, StandardOutputGetsTheImage) {
  for (const std::string format : {"bmp", "png", "tiff", "exr"}) {
    const std::string named = "named." + format;
    const RunResult toFile = run({"-o", named});
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    const std::string want = readText(dir_ / named);
    Args args = {"-o", "-"};
    if (format != "bmp") args = {"--format", format, "-o", "-"};
    const RunResult toStream = run(args);
    EXPECT_EQ(toStream.status, 0) << toStream.err;
    EXPECT_EQ(toStream.err, "");
    EXPECT_TRUE(toStream.out == want) << format << ": standard output as a file differs from " << named;

    std::string command = "cd '" + dir_.string() + "' && '" + binary_.string() + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string piped;
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) piped.append(chunk, n);
    const int status = ::pclose(pipe);
    fs::remove(dir_ / named);
    if (format == "tiff" || format == "exr") {
      EXPECT_EQ(WEXITSTATUS(status), 1) << format;
      EXPECT_EQ(piped, "") << format;
      continue;
    }
    EXPECT_EQ(status, 0) << format;
    EXPECT_TRUE(piped == want) << format << ": standard output as a pipe differs from " << named;
  }
  EXPECT_EQ(filesLeft(), std::vector<std::string>{}) << "standard output left a file";
}

// Standard output opened for appending (>>) is a regular file, but every write goes to its end:
// a TIFF, whose tables are written in place, says that, not that it is a pipe.
TEST_F(RenderCliTest, ATiffAppendedToStandardOutputSaysWhyNot) {
  const fs::path log = streams_ / "log";
  std::ofstream(log, std::ios::binary) << "earlier lines\n";
  const std::string command = "cd '" + dir_.string() + "' && '" + binary_.string() + "' --format tiff -o - >> '" +
                              log.string() + "' 2> '" + (streams_ / "why").string() + "'";
  const int status = std::system(command.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(readText(streams_ / "why"),
            "parquetta-render: cannot write standard output: a TIFF file is written in place and cannot be appended to "
            "a file (>>)\n");
  EXPECT_EQ(readText(log), "earlier lines\n");
}

TEST_F(RenderCliTest, ThumbnailIsTheDialogsThumbnail) {
  const RunResult r = run({"--thumbnail", "thumb.bmp", "-o", "out.bmp"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(filesLeft(), (std::vector<std::string>{"out.bmp", "thumb.bmp"}));
  expectBmp(dir_ / "out.bmp", 512, 512, "image");
  expectBmp(dir_ / "thumb.bmp", 144, 144, "thumbnail");
}

// With no glyphs, each cell's middle is exactly its swatch; each row starts one swatch further on.
TEST_F(RenderCliTest, CellsWithoutTextShowTheirSwatches) {
  struct Case {
    const char* name;
    Args args;
    std::uint32_t swatch[8];  // 0xRRGGBB
  };
  const Case cases[] = {
      {"default swatches",
       {"--no-text", "-o", "out.bmp"},
       {0xFF0000, 0xFF8000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0x800080, 0xFF00FF}},
      {"own swatches, no lines",
       {"--no-text", "--no-lines", "--swatches", "#010203,#102030,#A0B0C0,#0A0B0C,#FFFFFE,#FEFFFF,#123456,#654321",
        "-o", "out.bmp"},
       {0x010203, 0x102030, 0xA0B0C0, 0x0A0B0C, 0xFFFFFE, 0xFEFFFF, 0x123456, 0x654321}},
  };
  for (const Case& c : cases) {
    fs::remove(dir_ / "out.bmp");
    const RunResult r = run(c.args);
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    const std::vector<std::uint8_t> file = readBytes(dir_ / "out.bmp");
    ASSERT_EQ(file.size(), 786486u) << c.name;
    // 8 x 8 cells of 64 pixels; cell (row, column) shows swatch (row + column) mod 8.
    for (int row = 0; row < 8; ++row)
      for (int column = 0; column < 8; ++column)
        EXPECT_EQ(bmpPixelRgb(file, 64 * column + 32, 64 * row + 32), c.swatch[(row + column) % 8])
            << c.name << ": middle of cell row " << row << ", column " << column;
    // The same pixel of cell 0 as raw bytes: picture row 32 is file row 511 - 32, blue first.
    const std::size_t at = 54 + 1536 * (511 - 32) + 3 * 32;
    const std::uint32_t s0 = c.swatch[0];
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + at, file.begin() + at + 3),
              (std::vector<std::uint8_t>{static_cast<std::uint8_t>(s0), static_cast<std::uint8_t>(s0 >> 8),
                                         static_cast<std::uint8_t>(s0 >> 16)}))
        << c.name << ": bytes of the middle of cell 0";
  }
}

TEST_F(RenderCliTest, LineColourAppearsOnlyWithLines) {
  const std::uint32_t lineColour = 0x123456;
  for (const bool lines : {true, false}) {
    Args args = {"--no-text", "--line-color", "#123456", "-o", "out.bmp"};
    if (!lines) args.insert(args.begin(), "--no-lines");
    fs::remove(dir_ / "out.bmp");
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << joined(args) << ": " << r.err;
    const std::vector<std::uint8_t> file = readBytes(dir_ / "out.bmp");
    ASSERT_EQ(file.size(), 786486u) << joined(args);
    int linePixels = 0;
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 512; ++x) linePixels += bmpPixelRgb(file, x, y) == lineColour;
    if (lines) EXPECT_GT(linePixels, 0) << joined(args);
    else EXPECT_EQ(linePixels, 0) << joined(args);
  }
}

// The process's side of a refusal: status 2, one line, no file made or changed. The values
// themselves are the parser's table's (render_options_test.cpp); here are a few of them, and the
// refusals that depend on the files' names.
TEST_F(RenderCliTest, BadArgumentsExit2WithOneLineAndNoFile) {
  struct Case {
    Args args;
    const char* mentions;
  };
  const Case cases[] = {
      {{"--bogus", "-o", "out.bmp"}, "--bogus"},
      {{"--width", "640"}, "-o"},
      {{"--text", "\xE6\x97\xA5\xE6\x9C\xAC", "-o", "out.bmp"}, "--text"},
      {{"--thumbnail", "thumb.bmp", "-o", "out.bmp", "--dpi", "0"}, "--dpi"},
      {{"-o", "out.bmp", "--width"}, "--width"},
      {{"-o", "out.jpg"}, "'.jpg'"},
      {{"-o", "out.tar.gz"}, "'.gz'"},
      {{"-o", "out.bmp.old"}, "'.old'"},
      {{"--thumbnail", "thumb.gif", "-o", "out.bmp"}, "'.gif'"},
      {{"--format", "png", "--thumbnail", "thumb.gif", "-o", "out.png"}, "'.gif'"},
      {{"--thumbnail", "-", "-o", "out.bmp"}, "standard output"},
      {{"--format", "gif", "-o", "out.bmp"}, "--format"},
      {{"--format", "", "-o", "out.bmp"}, "--format"},
      {{"--cell-map", "-", "-o", "-"}, "--cell-map"},
      // Control characters in what was given are shown as escapes, on the one line.
      {{"-o", "out\n.jpg"}, "'out\\n.jpg'"},
      {{"--width", "1\n2", "-o", "out.bmp"}, "'1\\n2'"},
      {{"--bo\ngus", "-o", "out.bmp"}, "'--bo\\ngus'"},
      {{"-o", "out.bmp", "stray\targument"}, "'stray\\targument'"},
  };
  for (const Earlier earlier : {Earlier::kNothing, Earlier::kImageAndThumbnail}) {
    for (const Case& c : cases) {
      const std::string name = joined(c.args) + " " + describe(earlier);
      const Snapshot before = startWith(earlier);
      const RunResult r = run(c.args);
      EXPECT_EQ(r.status, 2) << name << ": " << r.err;
      EXPECT_NE(r.err.find(c.mentions), std::string::npos) << name << ": '" << r.err << "' does not name " << c.mentions;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << name << ": " << lineCount(r.err) << " on stderr";
      EXPECT_EQ(r.out, "") << name;
      EXPECT_EQ(changesSince(before), "") << name;
    }
  }
}

TEST_F(RenderCliTest, PatternsThatCannotBeDrawnExit1AndWriteNothing) {
  struct Case {
    const char* name;
    Args args;
  };
  const Case cases[] = {
      {"a single cell", {"--text", "A", "-o", "out.bmp"}},
      {"a single cell of the empty text", {"--text", "", "-o", "out.bmp"}},
      {"cells 0 wide (49 characters in 10 pixels)",
       {"--width", "10", "--height", "10", "--text", std::string(49, 'x'), "-o", "out.bmp"}},
      {"cells 0 wide (repeat 100)", {"--width", "10", "--height", "10", "--repeat", "100", "-o", "out.bmp"}},
      {"cells 0 wide (largest repeat)", {"--repeat", "2147483647", "-o", "out.bmp"}},
      {"cells 0 high only", {"--width", "512", "--height", "7", "-o", "out.bmp"}},
      {"a thumbnail 0 pixels high", {"--width", "3000", "--height", "16", "--thumbnail", "thumb.bmp", "-o", "out.bmp"}},
  };
  for (const Earlier earlier : {Earlier::kNothing, Earlier::kImageAndThumbnail}) {
    for (const Case& c : cases) {
      const std::string name = std::string(c.name) + " " + joined(c.args) + " " + describe(earlier);
      const Snapshot before = startWith(earlier);
      const RunResult r = run(c.args);
      EXPECT_EQ(r.status, 1) << name << ": " << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << name << ": " << lineCount(r.err) << ": " << r.err;
      EXPECT_NE(r.err.find("nothing written"), std::string::npos) << name << ": " << r.err;
      EXPECT_EQ(r.err.find('-', r.err.find(": ")), std::string::npos) << name << ": a negative count: " << r.err;
      EXPECT_EQ(changesSince(before), "") << name;
    }
  }
}

// Without any face the glyphs cannot be drawn: the run must fail rather than save the blank image.
TEST_F(RenderCliTest, NoUsableFontExit1AndWriteNothing) {
  const fs::path config = streams_ / "no-fonts.conf";
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                        << "<fontconfig><cachedir>" << (streams_ / "cache").string() << "</cachedir></fontconfig>\n";
  Limits noFonts;
  noFonts.fontconfigFile = config.string();
  for (const Args& args : {Args{"-o", "out.bmp"}, Args{"--labels", "coordinates", "--cell-map", "map.json", "-o", "out.bmp"},
                           Args{"--palette", "viridis", "-o", "out.bmp"}}) {
    for (const Earlier earlier : {Earlier::kNothing, Earlier::kImageAndThumbnail}) {
      const Snapshot before = startWith(earlier);
      const RunResult r = run(args, noFonts);
      EXPECT_EQ(r.status, 1) << joined(args) << " " << describe(earlier) << ": " << r.err;
      EXPECT_NE(r.err.find("nothing written"), std::string::npos) << joined(args) << " " << describe(earlier) << ": " << r.err;
      EXPECT_EQ(changesSince(before), "") << joined(args) << " " << describe(earlier);
    }
  }
  startWith(Earlier::kNothing);
  // The same run without glyphs needs no face, which shows that the failure above is the font's.
  const RunResult plain = run({"--no-text", "-o", "out.bmp"}, noFonts);
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(filesLeft(), std::vector<std::string>{"out.bmp"});
}

// Sizes past the bitmap limit must be refused by arithmetic, not by an allocation that fails.
// The address-space cap keeps a missing check from taking the machine's memory; the peak resident
// size shows that no image memory was touched.
TEST_F(RenderCliTest, ImagesTooLargeToMakeExit1AndWriteNothing) {
  struct Case {
    const char* name;
    int width;
    int height;
  };
  const Case cases[] = {
      {"100000 x 100000", 100000, 100000},
      {"just past 2^31 - 55 bytes", 26756, 26756},  // stride 80268 x 26756 = 2 147 650 608 bytes
      {"largest width", 2147483647, 8},
      {"largest width, one row", 2147483647, 1},
      {"largest height", 8, 2147483647},
      {"46341 x 46341", 46341, 46341},
      {"byte count that wraps 32 bits to 128 KiB", 65536, 21846},
  };
  for (const Earlier earlier : {Earlier::kNothing, Earlier::kImageAndThumbnail}) {
    for (const Case& c : cases) {
      const std::string name = std::string(c.name) + " " + describe(earlier);
      const Args args = {"--width", std::to_string(c.width), "--height", std::to_string(c.height), "-o", "out.bmp"};
      const Snapshot before = startWith(earlier);
      const RunResult r = run(args, capAddressSpace(rlim_t{1} << 30));
      EXPECT_EQ(r.status, 1) << name << ": " << r.err;
      EXPECT_NE(r.err.find(std::to_string(c.width) + " x " + std::to_string(c.height)), std::string::npos)
          << name << ": " << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << name << ": " << r.err;
      EXPECT_LT(r.maxResidentKb, 128 * 1024) << name << ": peak resident size in KiB";
      EXPECT_EQ(changesSince(before), "") << name;
    }
  }
}

// Sixteen drawing threads do not fit in an address space that one fits in: the run goes on
// with fewer and writes what one thread writes.
TEST_F(RenderCliTest, FewerWorkersGoOnWhereMemoryForMoreCannotBeHad) {
  if (!kAddressSpaceCanBeCapped) GTEST_SKIP() << "the address space cannot be capped under AddressSanitizer";
  startWith(Earlier::kNothing);
  for (const int threads : {1, 16}) {
    const std::string out = "out" + std::to_string(threads) + ".bmp";
    Limits limits = capAddressSpace(rlim_t{64} << 20);
    limits.environment = {{"PARQUETTA_THREADS", std::to_string(threads)}};
    const RunResult r = run({"--width", "8192", "--height", "8192", "--repeat", "16", "--labels", "coordinates", "-o", out},
                            limits);
    ASSERT_EQ(r.status, 0) << threads << " threads: " << r.err;
  }
  // Compared piece by piece: each file is 192 MiB.
  std::ifstream one(dir_ / "out1.bmp", std::ios::binary), many(dir_ / "out16.bmp", std::ios::binary);
  std::vector<char> a(1 << 20), b(1 << 20);
  std::uint64_t size = 0;
  bool same = true;
  while (same && one && many) {
    one.read(a.data(), static_cast<std::streamsize>(a.size()));
    many.read(b.data(), static_cast<std::streamsize>(b.size()));
    same = one.gcount() == many.gcount() && std::equal(a.begin(), a.begin() + one.gcount(), b.begin());
    size += static_cast<std::uint64_t>(one.gcount());
  }
  EXPECT_TRUE(same) << "the run with fewer threads wrote another image";
  EXPECT_EQ(size, 54u + 3u * 8192u * 8192u);
}

// Cells far larger than the image, tall or wide, are not held whole for their glyphs: the
// render fits in 64 MiB of address space, its glyphs stretched from the tile. The image shows
// the top-left corner of two cells: a grid line along the top and each cell's left, and each
// cell's swatch plain beside it, the glyph being far off.
TEST_F(RenderCliTest, ElongatedCellsRenderInABoundedAddressSpace) {
  if (!kAddressSpaceCanBeCapped) GTEST_SKIP() << "the address space cannot be capped under AddressSanitizer";
  struct Case {
    int width, height;
    const char* cell;
    bool tall;
  };
  const Case cases[] = {{24, 40, "12x2000000", true}, {40, 24, "2000000x12", false}};
  startWith(Earlier::kNothing);
  for (const Case& c : cases) {
    const std::string name = std::string("cells of ") + c.cell;
    const RunResult r = run({"--width", std::to_string(c.width), "--height", std::to_string(c.height), "--cell-size",
                             c.cell, "-o", "out.bmp"},
                            capAddressSpace(rlim_t{64} << 20));
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    const std::vector<std::uint8_t> file = readBytes(dir_ / "out.bmp");
    const auto header = bmpHeaderOf(file);
    ASSERT_TRUE(header && header->biWidth == c.width && header->biHeight == c.height && header->biBitCount == 24) << name;
    const std::size_t stride = (3 * static_cast<std::size_t>(c.width) + 3) / 4 * 4;
    auto pixel = [&](int x, int y) {  // top-down y
      const std::size_t at = header->bfOffBits + stride * static_cast<std::size_t>(c.height - 1 - y) + 3 * static_cast<std::size_t>(x);
      return std::uint32_t{file[at]} | std::uint32_t{file[at + 1]} << 8 | std::uint32_t{file[at + 2]} << 16;
    };
    const std::uint32_t line = pixel(0, 0);
    // The second cell starts at 12 pixels across (wide cells: 12 pixels down).
    const std::uint32_t first = pixel(1, 1), second = c.tall ? pixel(13, 1) : pixel(1, 13);
    EXPECT_NE(first, second) << name;
    EXPECT_NE(first, line) << name;
    int wrong = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const int along = c.tall ? x : y, across = c.tall ? y : x;
        const bool onLine = along % 12 == 0 || across == 0;
        wrong += pixel(x, y) != (onLine ? line : along < 12 ? first : second);
      }
    EXPECT_EQ(wrong, 0) << name;
  }
}

// OpenEXR with coordinate labels under an address-space limit: the drawing threads and the
// writer's threads all allocate as they go. Every run writes the file of an unlimited run or
// exits 1 with one line and no file; none dies by a signal, whichever thread runs short.
TEST_F(RenderCliTest, OpenExrUnderAnAddressSpaceLimitWritesTheFileOrFailsWithOneLine) {
  if (!kAddressSpaceCanBeCapped) GTEST_SKIP() << "the address space cannot be capped under AddressSanitizer";
  const Args args = {"--width", "8192", "--height", "8192", "--cells", "128", "--labels", "coordinates", "-o", "out.exr"};
  startWith(Earlier::kNothing);
  const RunResult unlimited = run(args);
  ASSERT_EQ(unlimited.status, 0) << unlimited.err;
  const std::vector<std::uint8_t> whole = readBytes(dir_ / "out.exr");
  Limits limits;
  asOrdinaryUser(limits);
  sweepAddressSpace(args, limits, {16, 20, 24, 28, 32, 48, 64, 80, 96, 112, 128, 136, 140, 144, 148, 152, 160, 200},
                    "out.exr", whole, [](const std::vector<std::uint8_t>&) { return "another file than the unlimited run's"; });
}

// The face is looked up with the address space capped at every half MiB from where a run gets
// going to well past where it draws: every run draws with the face of an unlimited run, or exits 1 with one
// line; none dies by a signal, and none draws with a face chosen from part of the configuration.
// The system's configuration is read with one file more, which asks for italics behind 3 MiB of
// comment: the room to read it runs out well before the room for anything else does.
TEST_F(RenderCliTest, FontLookupUnderAnAddressSpaceLimitDrawsTheSameFaceOrFailsWithOneLine) {
  if (!kAddressSpaceCanBeCapped) GTEST_SKIP() << "the address space cannot be capped under AddressSanitizer";
  const fs::path system = "/etc/fonts/fonts.conf";
  if (!fs::exists(system)) GTEST_SKIP() << "no system font configuration at " << system;
  const fs::path extra = streams_ / "conf.d";
  fs::create_directory(extra);
  std::ofstream(streams_ / "plain.conf") << "<?xml version=\"1.0\"?>\n<fontconfig><include>" << system.string()
                                         << "</include></fontconfig>\n";
  std::ofstream(streams_ / "italic.conf") << "<?xml version=\"1.0\"?>\n<fontconfig><include>" << system.string()
                                          << "</include><include ignore_missing=\"yes\">" << extra.string()
                                          << "</include></fontconfig>\n";
  {
    std::ofstream rule(extra / "50-italic.conf");
    rule << "<?xml version=\"1.0\"?>\n<fontconfig>\n";
    for (int i = 0; i < (3 << 16); ++i) rule << "<!-- padding -->\n";  // short ones: one long is slow to parse
    rule << "<match target=\"pattern\"><edit name=\"slant\" mode=\"assign\"><const>italic</const></edit></match>\n"
         << "</fontconfig>\n";
  }
  Limits limits;
  asOrdinaryUser(limits);
  const Args args = {"--width", "512", "--height", "512", "-o", "out.png"};
  startWith(Earlier::kNothing);
  limits.fontconfigFile = (streams_ / "plain.conf").string();
  ASSERT_EQ(run(args, limits).status, 0);
  const std::vector<std::uint8_t> upright = readBytes(dir_ / "out.png");
  startWith(Earlier::kNothing);
  limits.fontconfigFile = (streams_ / "italic.conf").string();
  const RunResult unlimited = run(args, limits);
  ASSERT_EQ(unlimited.status, 0) << unlimited.err;
  const std::vector<std::uint8_t> whole = readBytes(dir_ / "out.png");
  ASSERT_NE(whole, upright) << "the added file does not change the face";

  // From the first limit at which a run without glyphs, which looks no face up, gets through.
  int from = 4;
  for (; from < 64; ++from) {
    startWith(Earlier::kNothing);
    limits.addressSpace = static_cast<rlim_t>(from) << 20;
    if (run({"--no-text", "-o", "out.png"}, limits).status == 0) break;
  }
  std::vector<double> mibs;
  for (double mib = from; mib < from + 80; mib += 0.5) mibs.push_back(mib);
  sweepAddressSpace(args, limits, mibs, "out.png", whole, [&upright](const std::vector<std::uint8_t>& file) {
    return file == upright ? "upright, without the added file" : "another image";
  });
}

// FreeType, fontconfig, OpenEXR and libtiff are loaded when a run first needs them. One that
// cannot be loaded fails each run that needs it with one line naming it, leaving nothing; a run
// that does not need it goes through, as do --version and --help.
TEST_F(RenderCliTest, ALibraryThatCannotBeLoadedFailsOnlyTheRunsThatNeedIt) {
  struct Case {
    const char* soname;
    const char* words;
    Args needing;
    Args notNeeding;
  };
  const Args text = {"--width", "64", "--height", "64", "-o", "out.bmp"};
  const Case cases[] = {
      {PARQUETTA_TEST_FREETYPE_SONAME, "the FreeType library could not be loaded", text, {"--no-text", "-o", "out.bmp"}},
      {PARQUETTA_TEST_FONTCONFIG_SONAME, "the fontconfig library could not be loaded", text, {"--no-text", "-o", "out.png"}},
      {PARQUETTA_TEST_OPENEXR_SONAME, "the OpenEXR library could not be loaded",
       {"--width", "64", "--height", "64", "-o", "out.exr"}, {"--width", "64", "--height", "64", "-o", "out.tif"}},
      {PARQUETTA_TEST_TIFF_SONAME, "the TIFF library could not be loaded",
       {"--width", "64", "--height", "64", "-o", "out.tif"}, {"--width", "64", "--height", "64", "-o", "out.exr"}},
  };
  for (const Case& c : cases) {
    const fs::path folder = streams_ / "broken" / c.soname;
    fs::create_directories(folder);
    std::ofstream(folder / c.soname) << "not a library\n";
    Limits limits;
    limits.environment = {{"LD_LIBRARY_PATH", folder.string()}};
    startWith(Earlier::kNothing);
    const RunResult failed = run(c.needing, limits);
    EXPECT_EQ(failed.status, 1) << c.soname << ": " << failed.err;
    EXPECT_NE(failed.err.find(c.words), std::string::npos) << c.soname << ": " << failed.err;
    EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 1) << c.soname << ": " << failed.err;
    EXPECT_EQ(filesLeft(), std::vector<std::string>{}) << c.soname;
    const RunResult passed = run(c.notNeeding, limits);
    EXPECT_EQ(passed.status, 0) << c.soname << ": " << passed.err;
    EXPECT_EQ(filesLeft(), std::vector<std::string>{c.notNeeding.back()}) << c.soname;
    for (const char* answer : {"--version", "--help"}) {
      const RunResult r = run({answer}, limits);
      EXPECT_EQ(r.status, 0) << c.soname << " " << answer << ": " << r.err;
      EXPECT_FALSE(r.out.empty()) << c.soname << " " << answer;
    }
  }
}

TEST_F(RenderCliTest, UnwritablePathsExit1NamingThePath) {
  struct Case {
    const char* name;
    std::string option;
    std::string path;
  };
  const Case cases[] = {
      {"a folder that does not exist", "-o", "missing/out.bmp"},
      {"a path that is a folder", "-o", "folder"},
      {"a thumbnail in a folder that does not exist", "--thumbnail", "missing/thumb.bmp"},
      {"a full device", "-o", "/dev/full"},
      {"a thumbnail on a full device", "--thumbnail", "/dev/full"},
  };
  for (const Earlier earlier : {Earlier::kNothing, Earlier::kImageAndThumbnail}) {
    for (const Case& c : cases) {
      const std::string name = std::string(c.name) + " " + describe(earlier);
      Args args = {c.option, c.path};
      if (c.option != "-o") args.insert(args.end(), {"-o", "out.bmp"});
      const Snapshot before = startWith(earlier, {"folder"});
      const RunResult r = run(args);
      EXPECT_EQ(r.status, 1) << name << ": " << r.err;
      EXPECT_NE(r.err.find(c.path), std::string::npos) << name << ": the message does not name the path: " << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << name << ": " << r.err;
      EXPECT_EQ(changesSince(before), "") << name;
    }
  }
}

// The rule for links in shared folders holds at every step of the path, and the one line says
// which link was refused and why.
TEST_F(RenderCliTest, AnotherUsersFolderLinkInASharedFolderIsRefusedWithTheReason) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant a link as another user (user 65534)";
  const fs::path sticky = dir_ / "sticky";
  const fs::path victim = dir_ / "victim";
  fs::create_directory(sticky);
  fs::create_directory(victim);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const bool planted = ::setgid(65534) == 0 && ::setuid(65534) == 0 &&
                         ::symlink(victim.c_str(), (sticky / "dirlink").c_str()) == 0;
    ::_exit(planted ? 0 : 1);
  }
  int planted = -1;
  ASSERT_EQ(::waitpid(pid, &planted, 0), pid);
  ASSERT_EQ(planted, 0) << "the link could not be planted";
  const std::string why = "'sticky/dirlink' is a link owned by another user in a shared folder; not followed\n";
  for (const Args& args : {Args{"-o", "sticky/dirlink/x.png"}, Args{"-o", "x.png", "--cell-map", "sticky/dirlink/new.json"},
                           Args{"-o", "x.png", "--thumbnail", "sticky/dirlink/t.bmp"}}) {
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 1) << joined(args);
    EXPECT_EQ(r.err, "parquetta-render: cannot write '" + args[args.size() == 2 ? 1 : 3] + "': " + why) << joined(args);
    EXPECT_TRUE(fs::is_empty(victim)) << joined(args) << ": written through the link";
    EXPECT_FALSE(fs::exists(dir_ / "x.png")) << joined(args);
  }
}

// A write that fails part-way (here the file-size limit) must leave the old file as it was and no
// temporary file beside it.
TEST_F(RenderCliTest, FailedWriteKeepsTheOldFile) {
  for (const std::string name : {"out.bmp", "out.png"}) {
    for (const Earlier earlier : {Earlier::kNothing, Earlier::kImageAndThumbnail}) {
      startWith(earlier);
      if (earlier == Earlier::kImageAndThumbnail) std::ofstream(dir_ / name, std::ios::binary) << "the earlier image\n";
      const Snapshot before = snapshot();
      // Smaller than either file: the default .png is some 45 KiB.
      const RunResult r = run({"-o", name}, capFileSize(4096));
      EXPECT_EQ(r.status, 1) << name << ", " << describe(earlier) << ": " << r.err;
      EXPECT_NE(r.err.find(name), std::string::npos) << describe(earlier) << ": " << r.err;
      EXPECT_NE(r.err.find("File too large"), std::string::npos) << describe(earlier) << ": " << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << name << ": " << lineCount(r.err) << " on stderr";
      EXPECT_EQ(changesSince(before), "") << name << ", " << describe(earlier);
    }
  }
}

TEST_F(RenderCliTest, ReadOnlyFileIsNotReplaced) {
  for (const std::string name : {"out.bmp", "out.png"}) {
    startWith(Earlier::kNothing);
    const std::string old = "the previous image\n";
    std::ofstream(dir_ / name, std::ios::binary) << old;
    fs::permissions(dir_ / name, fs::perms::owner_read | fs::perms::others_read);
    Limits limits;
    if (geteuid() == 0) {
      // Root writes anything, so the run is an ordinary user's, in a folder that user may write:
      // only the file's own permission stands in the way.
      limits.user = 65534;
      fs::permissions(dir_, fs::perms::all);
      fs::permissions(streams_, fs::perms::all);
    }
    const Snapshot before = snapshot();
    const RunResult r = run({"-o", name}, limits);
    ASSERT_NE(r.status, 126) << "could not start the run as an ordinary user";
    EXPECT_EQ(r.status, 1) << name << ": " << r.err;
    EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
    EXPECT_EQ(changesSince(before), "") << name;
  }
}

// Image and thumbnail are one change: a thumbnail that cannot be written leaves the image file
// as it was, or absent when there was none.
TEST_F(RenderCliTest, AThumbnailThatCannotBeWrittenKeepsTheImageFile) {
  for (const std::string thumbnail : {"missing/thumb.bmp", "folder", "/dev/full"}) {
    for (const Earlier earlier : {Earlier::kImageAndThumbnail, Earlier::kNothing}) {
      const std::string name = thumbnail + " " + describe(earlier);
      const Snapshot before = startWith(earlier, {"folder"});
      const RunResult r = run({"-o", "out.bmp", "--thumbnail", thumbnail});
      EXPECT_EQ(r.status, 1) << name << ": " << r.err;
      EXPECT_NE(r.err.find(thumbnail), std::string::npos) << name << ": the message does not name it: " << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << name << ": " << r.err;
      EXPECT_EQ(changesSince(before), "") << name;
    }
  }
}

TEST_F(RenderCliTest, ImageAndThumbnailNamingTheSameFileExit2) {
  const std::string old = "the previous image\n";
  fs::create_directory(dir_ / "sub");
  std::ofstream(dir_ / "out.bmp", std::ios::binary) << old;
  fs::create_symlink("out.bmp", dir_ / "link.bmp");
  fs::create_symlink("sub/new.bmp", dir_ / "link-to-new.bmp");
  fs::create_hard_link(dir_ / "out.bmp", dir_ / "hard.bmp");
  const Snapshot before = snapshot();
  struct Case {
    std::string image, thumbnail;
  };
  const Case cases[] = {
      {"out.bmp", "out.bmp"},
      {"out.bmp", "./out.bmp"},
      {"out.bmp", "sub/../out.bmp"},
      {"link.bmp", "out.bmp"},
      {"out.bmp", (dir_ / "link.bmp").string()},
      {"hard.bmp", "out.bmp"},
      {"sub/new.bmp", "link-to-new.bmp"},
      {"new.bmp", "new.bmp"},
  };
  for (const Case& c : cases) {
    const std::string name = c.image + " and " + c.thumbnail;
    const RunResult r = run({"-o", c.image, "--thumbnail", c.thumbnail});
    EXPECT_EQ(r.status, 2) << name << ": " << r.err;
    EXPECT_NE(r.err.find("-o"), std::string::npos) << name << ": " << r.err;
    EXPECT_NE(r.err.find("--thumbnail"), std::string::npos) << name << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << name << ": " << r.err;
    EXPECT_EQ(changesSince(before), "") << name;
  }
}

// A replaced image keeps the old file's mode, and a link to it stays a link.
TEST_F(RenderCliTest, ReplacingFollowsLinksAndKeepsTheMode) {
  fs::create_directory(dir_ / "real");
  std::ofstream(dir_ / "real" / "out.bmp", std::ios::binary) << "old";
  fs::permissions(dir_ / "real" / "out.bmp", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink("real/out.bmp", dir_ / "link.bmp");
  const RunResult r = run({"--width", "64", "--height", "48", "-o", "link.bmp"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.bmp"));
  EXPECT_EQ(fs::status(dir_ / "real" / "out.bmp").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  expectBmp(dir_ / "real" / "out.bmp", 64, 48, "through the link");
  EXPECT_EQ(filesLeft(), (std::vector<std::string>{"link.bmp", "real", "real/out.bmp"}));
}

// Standard output is written through the descriptor, here a regular file: the bytes are those of
// the same render saved to a file.
TEST_F(RenderCliTest, StandardOutputGetsTheSameBytesAsAFile) {
  const RunResult file = run({"--width", "40", "--height", "30", "-o", "out.bmp"});
  ASSERT_EQ(file.status, 0) << file.err;
  const std::string expected = readText(dir_ / "out.bmp");
  fs::remove(dir_ / "out.bmp");
  for (const std::string name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    const RunResult r = run({"--width", "40", "--height", "30", "-o", name});
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    EXPECT_EQ(r.out.size(), expected.size()) << name;
    EXPECT_TRUE(r.out == expected) << name << ": other bytes";
    EXPECT_EQ(filesLeft(), std::vector<std::string>{}) << name;
    EXPECT_TRUE(fs::is_symlink("/dev/stdout")) << "the system's /dev/stdout was replaced";
  }
}

TEST_F(RenderCliTest, HelpAndVersionExit0WithoutWriting) {
  const RunResult help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* option : {"-o FILE.bmp", "--width", "--height", "--text", "--repeat", "--shift", "--font",
                             "--font-color", "--line-color", "--swatches", "--no-text", "--no-lines", "--dpi",
                             "--thumbnail", "--format", "--version", "--palette", "okabe-ito", "grayscale", "--labels",
                             "coordinates", "--cell-map", "auto"})
    EXPECT_NE(help.out.find(option), std::string::npos) << "usage lacks " << option;

  const RunResult version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.out.rfind("parquetta-render ", 0), 0u) << version.out;
  // The version line, the copyright line and three lines of licence.
  EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 5) << version.out;
  EXPECT_NE(version.out.find("\nCopyright (C) "), std::string::npos) << version.out;
  EXPECT_NE(version.out.find("\nLicense MIT: "), std::string::npos) << version.out;
  EXPECT_EQ(filesLeft(), std::vector<std::string>{});
}

// A face that is not installed is drawn with fontconfig's pick, and the one line on stderr says
// so; an installed face or a metric-compatible stand-in ("Times New Roman") says nothing.
TEST_F(RenderCliTest, MissingFaceDrawsWithTheFallbackAndSaysWhich) {
  const RunResult missing = run({"--font", "No Such Face 123", "-o", "missing.bmp"});
  EXPECT_EQ(missing.status, 0) << missing.err;
  const std::string prefix = "parquetta-render: 'No Such Face 123' is not installed; drawing with '";
  ASSERT_EQ(missing.err.rfind(prefix, 0), 0u) << missing.err;
  const std::string family = missing.err.substr(prefix.size(), missing.err.find('\'', prefix.size()) - prefix.size());
  EXPECT_FALSE(family.empty()) << missing.err;
  EXPECT_EQ(missing.err, prefix + family + "'\n");
  expectBmp(dir_ / "missing.bmp", 512, 512, "missing face");

  // The pattern is the one drawn with the fallback named.
  const RunResult named = run({"--font", family, "-o", "named.bmp"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.err, "");
  EXPECT_TRUE(readBytes(dir_ / "missing.bmp") == readBytes(dir_ / "named.bmp"))
      << "the picture is not the one drawn with '" << family << "'";

  for (const Args& args : {Args{"--font", "Times New Roman", "-o", "tnr.bmp"},
                           Args{"--font", "No Such Face 123", "--no-text", "-o", "plain.bmp"}}) {
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << joined(args) << ": " << r.err;
    EXPECT_EQ(r.err, "") << joined(args);
  }
}

// A help or version that cannot be written is a failure like any other write.
TEST_F(RenderCliTest, HelpAndVersionToAFullDeviceExit1) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  Limits full;
  full.stdoutPath = "/dev/full";
  for (const Args& args : {Args{"--help"}, Args{"-h"}, Args{"--version"}}) {
    const RunResult r = run(args, full);
    EXPECT_EQ(r.status, 1) << joined(args) << ": " << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << joined(args) << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << joined(args) << ": " << r.err;
  }
}

// The GNU forms reach the binary unchanged: -oFILE, --output=FILE, abbreviations, "--".
TEST_F(RenderCliTest, GnuFormsWriteTheSameFile) {
  const Args forms[] = {
      {"--width", "300", "--height", "200", "-o", "a.bmp"},
      {"--wid=300", "--hei", "200", "-ob.bmp"},
      {"--width=300", "--height=200", "--output=c.bmp", "--"},
  };
  for (const Args& args : forms) {
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << joined(args) << ": " << r.err;
  }
  EXPECT_EQ(filesLeft(), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp"}));
  const std::vector<std::uint8_t> a = readBytes(dir_ / "a.bmp");
  expectBmp(dir_ / "a.bmp", 300, 200, "a.bmp");
  EXPECT_TRUE(readBytes(dir_ / "b.bmp") == a) << "b.bmp differs from a.bmp";
  EXPECT_TRUE(readBytes(dir_ / "c.bmp") == a) << "c.bmp differs from a.bmp";
}

}  // namespace

namespace {

constexpr const char kDefaultSwatchList[] = "#FF0000,#FF8000,#FFFF00,#00FF00,#00FFFF,#0000FF,#800080,#FF00FF";

// Palettes, labels and font colours: whatever equals the defaults writes today's bytes.
TEST_F(RenderCliTest, DefaultsSpelledOutWriteTheSameBytes) {
  ASSERT_EQ(run({"-o", "plain.bmp", "--thumbnail", "plain-thumb.bmp"}).status, 0);
  const std::vector<std::uint8_t> plain = readBytes(dir_ / "plain.bmp");
  const std::vector<std::uint8_t> plainThumb = readBytes(dir_ / "plain-thumb.bmp");
  const Args spelled[] = {
      {"--palette", "default", "--labels", "text"},
      {"--font-color", "#000000", "--labels=text", "--palette=default"},
      // A preset overridden by its swatches and font colour given outright, either order.
      {"--palette", "okabe-ito", "--swatches", kDefaultSwatchList, "--font-color", "#000000"},
      {"--swatches", kDefaultSwatchList, "--font-color", "#000000", "--palette", "grayscale"},
  };
  for (const Args& extra : spelled) {
    Args args = extra;
    args.insert(args.end(), {"-o", "out.bmp", "--thumbnail", "thumb.bmp"});
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << joined(args) << ": " << r.err;
    EXPECT_TRUE(readBytes(dir_ / "out.bmp") == plain) << joined(args);
    EXPECT_TRUE(readBytes(dir_ / "thumb.bmp") == plainThumb) << joined(args);
  }
}

TEST_F(RenderCliTest, PaletteSwatchesAndAutomaticFontColour) {
  // Without text, each cell's middle is its swatch: the preset's, unless --swatches is given.
  struct Case {
    Args args;
    std::uint32_t swatch0, swatch7;
  };
  const Case cases[] = {
      {{"--palette", "okabe-ito"}, 0x000000, 0xCC79A7},
      {{"--palette", "grayscale"}, 0x000000, 0x929292},
      {{"--palette", "viridis"}, 0x440154, 0xFDE725},
      {{"--swatches", "#010203,#102030,#A0B0C0,#0A0B0C,#FFFFFE,#FEFFFF,#123456,#654321", "--palette", "viridis"},
       0x010203, 0x654321},
  };
  for (const Case& c : cases) {
    Args args = c.args;
    args.insert(args.end(), {"--no-text", "-o", "out.bmp"});
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << joined(args) << ": " << r.err;
    const std::vector<std::uint8_t> file = readBytes(dir_ / "out.bmp");
    EXPECT_EQ(bmpPixelRgb(file, 32, 32), c.swatch0) << joined(args);
    EXPECT_EQ(bmpPixelRgb(file, 7 * 64 + 32, 32), c.swatch7) << joined(args);
  }
  // Grayscale with its automatic font colour: white on the black swatch, black on the white one.
  // Cells of the tile's size (2048 / 8) keep fully covered glyph pixels exact.
  auto inks = [&](const Args& extra, std::uint32_t colour) {
    Args args = {"--palette", "grayscale", "--width", "2048", "--height", "2048", "--no-lines", "-o", "out.bmp"};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << joined(args) << ": " << r.err;
    const std::vector<std::uint8_t> file = readBytes(dir_ / "out.bmp");
    int inBlack = 0, inWhite = 0;  // pixels of `colour` in cell 0 (black) and cell 6 (white)
    for (int y = 0; y < 256; y += 2)
      for (int x = 0; x < 256; x += 2) {
        inBlack += bmpPixelRgb(file, x, y) == colour;
        inWhite += bmpPixelRgb(file, 6 * 256 + x, y) == colour;
      }
    return std::pair{inBlack, inWhite};
  };
  // A glyph in the swatch's own colour would leave the cell without the other colour.
  const auto whiteOnBlack = inks({}, 0xFFFFFF).first;
  const auto blackOnWhite = inks({}, 0x000000).second;
  EXPECT_GT(whiteOnBlack, 100);
  EXPECT_GT(blackOnWhite, 100);
  // A font colour given outright wins over the palette's automatic one.
  const auto [redOnBlack, redOnWhite] = inks({"--font-color", "#FF0000"}, 0xFF0000);
  EXPECT_GT(redOnBlack, 100);
  EXPECT_GT(redOnWhite, 100);
  // And auto works on the default palette too: white on blue (swatch 6), black on yellow (3).
  ASSERT_EQ(run({"--font-color", "auto", "--width", "2048", "--height", "2048", "--no-lines", "-o", "out.bmp"}).status, 0);
  const std::vector<std::uint8_t> file = readBytes(dir_ / "out.bmp");
  int whiteOnBlue = 0, blackOnYellow = 0;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      whiteOnBlue += bmpPixelRgb(file, 5 * 256 + x, y) == 0xFFFFFF;
      blackOnYellow += bmpPixelRgb(file, 2 * 256 + x, y) == 0x000000;
    }
  EXPECT_GT(whiteOnBlue, 100);
  EXPECT_GT(blackOnYellow, 100);
}

TEST_F(RenderCliTest, NewOptionsRejectBadValuesWithOneLine) {
  struct Case {
    Args args;
    std::vector<const char*> mentions;
  };
  const Case cases[] = {
      {{"--palette", "rainbow", "-o", "out.bmp"},
       {"--palette", "rainbow", "default, okabe-ito, grayscale, viridis, pastel"}},
      {{"--palette=", "-o", "out.bmp"}, {"--palette", "default, okabe-ito"}},
      {{"-o", "out.bmp", "--palette"}, {"--palette", "default, okabe-ito"}},
      {{"--labels", "letters", "-o", "out.bmp"}, {"--labels", "letters"}},
      {{"--font-color", "Auto", "-o", "out.bmp"}, {"--font-color", "auto"}},
      {{"--cell-map", "", "-o", "out.bmp"}, {"--cell-map"}},
      {{"--cell-map", "out.bmp", "-o", "out.bmp"}, {"--cell-map", "out.bmp"}},
      {{"--cell-map=t.bmp", "--thumbnail", "t.bmp", "-o", "out.bmp"}, {"--cell-map", "t.bmp"}},
      {{"--ppi", "0", "-o", "out.png"}, {"--ppi", "1 to 1000000"}},
      {{"--ppi", "300", "-o", "out.exr"}, {"--ppi", "OpenEXR"}},
      {{"--color-tag", "srgb", "-o", "out.bmp"}, {"--color-tag", ".bmp"}},
      {{"--color-tag", "adobe", "-o", "out.png"}, {"--color-tag", "adobe"}},
      {{"--format", "tif", "-o", "out.png"}, {"--format", "tiff"}},
      {{"--depth", "12", "-o", "out.png"}, {"--depth", "'12'", "8 nor 16"}},
      {{"--depth", "16", "-o", "out.bmp"}, {"--depth 16", ".bmp", "PNG, TIFF and OpenEXR"}},
      {{"--depth", "16", "-o", "-"}, {"--depth 16", ".bmp"}},
      {{"--depth", "16", "--format", "bmp", "-o", "out.png"}, {"--depth 16", ".bmp"}},
      {{"--depth", "16", "--preset", "uv", "--tiles", "2", "-o", "out.bmp"}, {"--depth 16", ".bmp", "PNG, TIFF and OpenEXR"}},
  };
  for (const Case& c : cases) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 2) << joined(c.args) << ": " << r.err;
    for (const char* m : c.mentions)
      EXPECT_NE(r.err.find(m), std::string::npos) << joined(c.args) << ": '" << r.err << "' lacks " << m;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << joined(c.args) << ": " << r.err;
    EXPECT_EQ(filesLeft(), std::vector<std::string>{}) << joined(c.args);
  }
}

TEST_F(RenderCliTest, CoordinateLabelsKeepTheGeometryAndSwatches) {
  ASSERT_EQ(run({"--no-text", "-o", "plain.bmp"}).status, 0);
  const RunResult r = run({"--labels", "coordinates", "--thumbnail", "thumb.bmp", "-o", "out.bmp"});
  ASSERT_EQ(r.status, 0) << r.err;
  expectBmp(dir_ / "out.bmp", 512, 512, "coordinates");
  expectBmp(dir_ / "thumb.bmp", 144, 144, "coordinates thumbnail");
  const std::vector<std::uint8_t> plain = readBytes(dir_ / "plain.bmp");
  const std::vector<std::uint8_t> labelled = readBytes(dir_ / "out.bmp");
  // Lines and a ring inside each 64-pixel cell (the label's margin) are the unlabelled pixels;
  // every cell has ink inside the ring, and no two cells are alike.
  std::vector<std::vector<std::uint32_t>> cells;
  for (int row = 0; row < 8; ++row)
    for (int column = 0; column < 8; ++column) {
      std::vector<std::uint32_t> inside;
      int ink = 0;
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
          const int px = 64 * column + x, py = 64 * row + y;
          const bool ring = x < 6 || y < 6 || x >= 58 || y >= 58;
          if (ring) EXPECT_EQ(bmpPixelRgb(labelled, px, py), bmpPixelRgb(plain, px, py)) << px << ", " << py;
          else ink += bmpPixelRgb(labelled, px, py) != bmpPixelRgb(plain, px, py);
          inside.push_back(bmpPixelRgb(labelled, px, py));
        }
      EXPECT_GT(ink, 100) << "cell row " << row << ", column " << column;
      for (const auto& earlier : cells) EXPECT_NE(earlier, inside) << "cell row " << row << ", column " << column;
      cells.push_back(inside);
    }
}

TEST_F(RenderCliTest, CellMapIsWrittenWithTheImage) {
  const RunResult r = run({"--width", "300", "--height", "200", "--text", "\xC3\xA9\"x", "--cell-map", "map.json",
                           "-o", "out.bmp"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(filesLeft(), (std::vector<std::string>{"map.json", "out.bmp"}));
  // Python's json module reads it back: 300 / 3 = 100 wide, 200 / 3 = 66 high, so 3 x 4 cells.
  const std::string command = "/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                              "print(d[\"columns\"], d[\"rows\"], len(d[\"cells\"]), d[\"cells\"][3], d[\"cells\"][-1])' " +
                              (dir_ / "map.json").string();
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[1024] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  EXPECT_EQ(::pclose(pipe), 0);
  ASSERT_TRUE(read);
  EXPECT_EQ(std::string(line),
            "3 4 12 {'column': 0, 'row': 1, 'x': 0, 'y': 66, 'width': 100, 'height': 66, 'index': 1, 'label': '\"', "
            "'swatch': '#FF8000', 'u0': 0, 'v0': 0.34, 'u1': 0.3333333333333333, 'v1': 0.67} "
            "{'column': 2, 'row': 3, 'x': 200, 'y': 198, 'width': 100, 'height': 2, 'index': 2, "
            "'label': 'x', 'swatch': '#FFFF00', 'u0': 0.6666666666666666, 'v0': 0, 'u1': 1, 'v1': 0.01}\n");
}

TEST_F(RenderCliTest, AFailedRunKeepsTheOldCellMap) {
  {
    std::ofstream old(dir_ / "map.json");
    old << "old map";
  }
  fs::create_directory(dir_ / "folder");
  struct Case {
    const char* name;
    Args args;
  };
  const Case cases[] = {
      {"the image cannot be written", {"--cell-map", "map.json", "-o", "folder"}},
      {"the pattern cannot be drawn", {"--cell-map", "map.json", "--text", "A", "-o", "out.bmp"}},
      {"the thumbnail cannot be made",
       {"--cell-map", "map.json", "--width", "3000", "--height", "16", "--thumbnail", "t.bmp", "-o", "out.bmp"}},
  };
  for (const Case& c : cases) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
    EXPECT_EQ(readText(dir_ / "map.json"), "old map") << c.name;
    EXPECT_EQ(filesLeft(), (std::vector<std::string>{"folder", "map.json"})) << c.name;
  }
  // A cell map that cannot be written leaves the image as it was: they are one change.
  {
    std::ofstream old(dir_ / "out.bmp");
    old << "old image";
  }
  const RunResult r = run({"--cell-map", "folder", "-o", "out.bmp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("'folder'"), std::string::npos) << r.err;
  EXPECT_EQ(readText(dir_ / "out.bmp"), "old image");
  EXPECT_EQ(filesLeft(), (std::vector<std::string>{"folder", "map.json", "out.bmp"}));
}

// The cell map checks where the image really goes: standard output redirected to the map's file
// would leave one file that is neither.
TEST_F(RenderCliTest, CellMapAndStandardOutput) {
  fs::create_symlink("map.json", dir_ / "to-map.json");
  for (const std::string& map : {std::string("map.json"), std::string("to-map.json"), (dir_ / "map.json").string()}) {
    Limits limits;
    limits.stdoutPath = (dir_ / "map.json").string();
    const RunResult r = run({"--width", "64", "--height", "64", "-o", "-", "--cell-map", map}, limits);
    EXPECT_EQ(r.status, 2) << map << ": " << r.err;
    EXPECT_NE(r.err.find("--cell-map"), std::string::npos) << map << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << map << ": " << lineCount(r.err) << " on stderr";
    EXPECT_EQ(readText(dir_ / "map.json"), "") << map;
  }
  fs::remove(dir_ / "map.json");
  fs::remove(dir_ / "to-map.json");
  // "--cell-map -" is standard output, as "-o -" is.
  const RunResult r = run({"--width", "300", "--height", "200", "--cell-map", "-", "-o", "out.bmp"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("{", 0), 0u) << r.out.substr(0, 80);
  EXPECT_NE(r.out.find("\"columns\""), std::string::npos) << r.out.substr(0, 80);
  EXPECT_EQ(filesLeft(), (std::vector<std::string>{"out.bmp"}));
}

// The thumbnail is written through its format's sink as the image is, so a format that refuses
// the file says why in its own words, and nothing is written.
TEST_F(RenderCliTest, AThumbnailFormatThatRefusesTheFileSaysWhy) {
  fs::create_symlink("/dev/null", dir_ / "q.tif");
  const RunResult r = run({"-o", "out.bmp", "--thumbnail", "q.tif"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "parquetta-render: cannot write 'q.tif': a TIFF file needs a regular file, not a pipe or a device\n");
  EXPECT_FALSE(fs::exists(dir_ / "out.bmp"));
}

// Two outputs into one pipe would run the cell map into the image's bytes: refused as two names
// of one file are, whichever names lead there.
TEST_F(RenderCliTest, TwoOutputsIntoOnePipeExit2) {
  const fs::path fifo = streams_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const Args& args : {Args{"-o", "-", "--cell-map", "/dev/stdout"}, Args{"-o", "/dev/stdout", "--cell-map", "/dev/stdout"},
                           Args{"-o", "/dev/fd/1", "--cell-map", "/proc/self/fd/1"},
                           Args{"-o", "out.png", "--thumbnail", "/dev/stdout", "--cell-map", "-"}}) {
    // The reader, as `| cat` would be: everything that reaches the pipe.
    std::string piped;
    std::thread reader([&] {
      std::ifstream in(fifo, std::ios::binary);
      piped.assign(std::istreambuf_iterator<char>(in), {});
    });
    Limits limits;
    limits.stdoutPath = fifo.string();
    const RunResult r = run(args, limits);
    reader.join();
    EXPECT_EQ(r.status, 2) << joined(args) << ": " << r.err;
    EXPECT_NE(r.err.find("name the same file"), std::string::npos) << joined(args) << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << joined(args) << ": " << r.err;
    EXPECT_EQ(piped.size(), 0u) << joined(args);
    EXPECT_EQ(filesLeft(), std::vector<std::string>{}) << joined(args);
  }
  // Two FIFO names of one pipe, and a character device twice, which takes each write as it comes.
  fs::create_symlink(fifo, dir_ / "to-pipe");
  std::thread reader([&] { std::ifstream in(fifo, std::ios::binary); });
  const RunResult named = run({"-o", fifo.string(), "--cell-map", "to-pipe"});
  EXPECT_EQ(named.status, 2) << named.err;
  // Lets the reader's open return, with nothing written: it then reads the end of the pipe.
  int writer = -1;
  for (int wait = 0; wait < 10000 && writer < 0; ++wait) {
    writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) ::usleep(1000);  // ENXIO until the reader waits in its open
  }
  if (writer >= 0) ::close(writer);
  reader.join();
  fs::remove(dir_ / "to-pipe");
  const RunResult devices = run({"--width", "64", "--height", "64", "-o", "/dev/null", "--cell-map", "/dev/null"});
  EXPECT_EQ(devices.status, 0) << devices.err;
}

// A name that holds a newline still gives a message of one line, with the name as given.
TEST_F(RenderCliTest, FailuresNamingAFileStayOneLine) {
  const Snapshot before = startWith(Earlier::kNothing);
  for (const Args& args : {Args{"-o", "missing/a\nb.bmp"}, Args{"--thumbnail", "missing/t\n.bmp", "-o", "out.bmp"},
                           Args{"--cell-map", "missing/m\r\x1b.json", "-o", "out.bmp"}}) {
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 1) << joined(args) << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << joined(args) << ": " << lineCount(r.err);
    EXPECT_NE(r.err.find("'missing/"), std::string::npos) << r.err;
    EXPECT_EQ(changesSince(before), "") << joined(args);
  }
  const RunResult r = run({"-o", "missing/a\nb.bmp"});
  EXPECT_NE(r.err.find("'missing/a\\nb.bmp'"), std::string::npos) << r.err;
}

TEST_F(RenderCliTest, ABlockDeviceIsRefusedWithOneLine) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a block device node";
  // A node for the first loop device: refused before it is opened for writing.
  if (::mknod((dir_ / "disk").c_str(), S_IFBLK | 0600, ::makedev(7, 0)) != 0)
    GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
  fs::create_symlink("disk", dir_ / "out.bmp");
  for (const Args& args : {Args{"-o", "disk"}, Args{"-o", "out.bmp"}, Args{"--thumbnail", "disk", "-o", "t.bmp"}}) {
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 1) << joined(args) << ": " << r.err;
    EXPECT_NE(r.err.find("block device"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << joined(args) << ": " << lineCount(r.err);
    EXPECT_EQ(filesLeft(), (std::vector<std::string>{"disk", "out.bmp"}));
  }
}

// A thread count that is not one is said to be ignored, and the run goes on with the usual one.
TEST_F(RenderCliTest, AThreadCountThatIsNotOneIsIgnoredWithANote) {
  const RunResult plain = run({"--width", "64", "--height", "48", "-o", "plain.bmp"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  for (const char* value : {"0", "abc", "257", "-3", "4x"}) {
    Limits limits;
    limits.environment = {{"PARQUETTA_THREADS", value}};
    const RunResult r = run({"--width", "64", "--height", "48", "-o", "out.bmp"}, limits);
    EXPECT_EQ(r.status, 0) << value << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << value << ": " << lineCount(r.err);
    EXPECT_NE(r.err.find("PARQUETTA_THREADS"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("'") + value + "'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ignored"), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(dir_ / "out.bmp"), readBytes(dir_ / "plain.bmp")) << value;
  }
  for (const char* value : {"1", "256"}) {
    Limits limits;
    limits.environment = {{"PARQUETTA_THREADS", value}};
    const RunResult r = run({"--width", "64", "--height", "48", "-o", "out.bmp"}, limits);
    EXPECT_EQ(r.status, 0) << value << ": " << r.err;
    EXPECT_EQ(r.err, "") << value;
  }
}

TEST_F(RenderCliTest, CellsApartFromTheTextAndOneNoteForUnreadableLabels) {
  RunResult r = run({"--width", "2048", "--height", "1024", "--cells", "16", "--labels", "coordinates", "--cell-map",
                     "map.json", "-o", "out.bmp"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::uint8_t> bytes = readBytes(dir_ / "map.json");
  const std::string map(bytes.begin(), bytes.end());
  for (const char* field : {"\"cell_width\": 128,", "\"cell_height\": 128,", "\"columns\": 16,", "\"rows\": 8,"})
    EXPECT_NE(map.find(field), std::string::npos) << field;
  // Cells 4 pixels high: no label, one line on stderr, and the image written.
  r = run({"--width", "1000", "--height", "1000", "--cell-size", "4", "--labels", "coordinates", "-o", "out.bmp"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "parquetta-render: coordinate labels would be under 8 pixels high in cells of 4 x 4 pixels; drawing none\n");
  expectBmp(dir_ / "out.bmp", 1000, 1000, "unlabelled");
  // The cell map names the labels that are drawn: none here (cells 8 pixels high, too small for
  // ink 8 pixels high), as with --no-text; the same grid with room for them names them.
  for (const bool room : {false, true}) {
    r = run({"--width", "1024", "--height", "1024", "--cells", room ? "8" : "128", "--labels",
             "coordinates", "--cell-map", "map.json", "-o", "out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.empty(), room) << r.err;
    const std::vector<std::uint8_t> mapBytes = readBytes(dir_ / "map.json");
    const std::string json(mapBytes.begin(), mapBytes.end());
    EXPECT_EQ(json.find("\"label\": \"A1\"") != std::string::npos, room) << json.substr(0, 400);
    if (!room) {
      EXPECT_NE(json.find("\"label\": \"\""), std::string::npos) << json.substr(0, 400);
    }
  }
}

}  // namespace

namespace {

// A UDIM tile set: one file a tile named by its number, coordinates continued across the set,
// each tile its own hue, one cell map and one thumbnail for the set; all of it one change.
TEST_F(RenderCliTest, ATileSetIsOneChangeNamedByItsTileNumbers) {
  const Args set = {"--preset", "uv", "--width", "512", "--height", "256", "--tiles", "3x2",
                    "--cell-map", "set.json", "--thumbnail", "th.bmp"};
  Args args = set;
  args.insert(args.end(), {"-o", "set.<UDIM>.png"});
  const RunResult r = run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const char* const numbers[] = {"1001", "1002", "1003", "1011", "1012", "1013"};
  std::vector<std::string> want{"set.json", "th.bmp"};
  for (const char* n : numbers) want.push_back(std::string("set.") + n + ".png");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(filesLeft(), want);
  std::vector<std::string> firstPixels;
  for (const char* n : numbers) {
    const PillowImage tile = readWithPillow((dir_ / (std::string("set.") + n + ".png")).string());
    ASSERT_EQ(tile.error, "") << n;
    EXPECT_EQ(tile.width, 512) << n;
    EXPECT_EQ(tile.height, 256) << n;
    firstPixels.push_back(tile.rgb.substr(3 * (512 * 240 + 8), 3));  // inside the bottom-left cell
  }
  // Every tile its own hue: no two alike in the same cell.
  for (std::size_t a = 0; a < firstPixels.size(); ++a)
    for (std::size_t b = a + 1; b < firstPixels.size(); ++b) EXPECT_NE(firstPixels[a], firstPixels[b]) << a << " " << b;
  const std::string map = readText(dir_ / "set.json");
  EXPECT_NE(map.find("\"tiles_across\": 3,\n  \"tiles_down\": 2,"), std::string::npos);
  // 16 x 8 cells of 32 pixels a tile: the bottom-left cell of 1002 continues after P, that of
  // 1011 above row 8 (after the tile's number where it fits); UV runs over the set.
  const auto cellOf = [&](const std::string& start) {
    const std::size_t at = map.find(start);
    return at == std::string::npos ? std::string() : map.substr(at, map.find('}', at) - at);
  };
  const std::string q1 = cellOf("{\"tile\": 1002, \"column\": 0, \"row\": 7, \"x\": 0, \"y\": 224, \"width\": 32, ");
  EXPECT_NE(q1.find("Q1\", \"swatch\""), std::string::npos) << q1;
  EXPECT_NE(cellOf("{\"tile\": 1011, \"column\": 0, \"row\": 7,").find("A9\", \"swatch\""), std::string::npos);
  EXPECT_NE(map.find("\"u0\": 2.9375, \"v0\": 1.875, \"u1\": 3, \"v1\": 2}"), std::string::npos);
  EXPECT_EQ(std::count(map.begin(), map.end(), '{') - 1, 6 * 16 * 8);
  const auto thumb = bmpHeaderOf(readBytes(dir_ / "th.bmp"));
  ASSERT_TRUE(thumb);
  const imaging::BitmapSize whole = pattern::thumbnailSize(3 * 256, 2 * 128);
  EXPECT_EQ(thumb->biWidth, whole.width);
  EXPECT_EQ(thumb->biHeight, whole.height);

  // Without the token the number goes before the extension.
  startWith(Earlier::kNothing);
  ASSERT_EQ(run({"--tiles", "2", "-o", "check.png"}).status, 0);
  EXPECT_EQ(filesLeft(), (std::vector<std::string>{"check.1001.png", "check.1002.png"}));

  // A tile that cannot be written: no tile, no map, no thumbnail is put in place.
  const Snapshot before = startWith(Earlier::kNothing, {"set.1013.png"});
  const RunResult failed = run(args);
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("cannot write 'set.1013.png'"), std::string::npos) << failed.err;
  EXPECT_EQ(changesSince(before), "");
}

TEST_F(RenderCliTest, BadTileSetsAndLineWidthsGiveStatus2AndOneLine) {
  const std::pair<Args, std::string> cases[] = {
      {{"--tiles", "11", "-o", "t.png"}, "option --tiles: a set is at most 10 tiles across (the numbers of a row are 1001 to 1010)"},
      {{"--tiles", "10x11", "-o", "t.png"}, "option --tiles: a set has at most 100 tiles"},
      {{"--tiles", "2", "-o", "-"}, "option --tiles: a tile set cannot go to standard output (-o -)"},
      {{"--tiles", "0", "-o", "t.png"}, "option --tiles: '0' is not a tile count N or NxM, each a whole number from 1 to 2147483647"},
      {{"--line-width", "0", "-o", "t.png"}, "option --line-width: '0' is not a whole number from 1 to 2147483647"},
      {{"--cells", "16", "--line-width", "17", "-o", "t.png"},
       "option --line-width: 17 pixels is wider than half a cell of 32 x 32 pixels"},
  };
  for (const auto& [args, message] : cases) {
    const Snapshot before = startWith(Earlier::kNothing);
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 2) << joined(args);
    EXPECT_EQ(r.err, "parquetta-render: " + message + "\n") << joined(args);
    EXPECT_EQ(changesSince(before), "") << joined(args);
  }
}

}  // namespace
