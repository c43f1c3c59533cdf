// SPDX-License-Identifier: MIT
// The real parquetta-render binary when parts of a render fail: allocations made to fail one by
// one (PARQUETTA_FAIL_ALLOCATION) and glyphs that FreeType cannot load. Every run must give
// exactly the files of an unconstrained run, or exit 1 with one line on stderr and no file.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fcfreetype.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "settings/render_options.h"
#include "settings/render_run.h"
#include "tests/support/allocation_sweep.h"
#include "tests/support/built_program.h"
#include "tests/support/program_run.h"
#include "tests/support/files.h"

using namespace settings;

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

using testsupport::readBytes;
using testsupport::readText;

std::size_t be16(const Bytes& b, std::size_t at) { return static_cast<std::size_t>(b.at(at) << 8 | b.at(at + 1)); }
std::size_t be32(const Bytes& b, std::size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }

// A copy of a TrueType face in which every glyph with contours claims more instruction bytes
// than it holds: the face still opens and maps its characters, but FreeType refuses to load a
// hinted glyph from it.
std::optional<Bytes> withUnloadableGlyphs(Bytes font) {
  std::size_t head = 0, maxp = 0, loca = 0, glyf = 0;
  const std::size_t tables = be16(font, 4);
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t record = 12 + 16 * i;
    const std::string tag(font.begin() + static_cast<std::ptrdiff_t>(record),
                          font.begin() + static_cast<std::ptrdiff_t>(record + 4));
    const std::size_t offset = be32(font, record + 8);
    if (tag == "head") head = offset;
    if (tag == "maxp") maxp = offset;
    if (tag == "loca") loca = offset;
    if (tag == "glyf") glyf = offset;
  }
  if (head == 0 || maxp == 0 || loca == 0 || glyf == 0) return std::nullopt;
  const bool longOffsets = be16(font, head + 50) == 1;  // indexToLocFormat
  const std::size_t glyphs = be16(font, maxp + 4);      // numGlyphs
  const auto location = [&](std::size_t i) { return longOffsets ? be32(font, loca + 4 * i) : 2 * be16(font, loca + 2 * i); };
  int spoiled = 0;
  for (std::size_t i = 0; i < glyphs; ++i) {
    const std::size_t start = glyf + location(i);
    const std::size_t end = glyf + location(i + 1);
    if (end < start + 12) continue;
    const auto contours = static_cast<std::int16_t>(be16(font, start));
    if (contours <= 0) continue;  // empty or composite: composites are made of spoiled glyphs
    const std::size_t instructionLength = start + 10 + 2 * static_cast<std::size_t>(contours);
    if (instructionLength + 2 > end) continue;
    font[instructionLength] = 0xFF;
    font[instructionLength + 1] = 0xFF;
    ++spoiled;
  }
  if (spoiled == 0) return std::nullopt;
  return font;
}

// The file of the face that the renderer's glyph font resolves to, asked of fontconfig directly.
std::string glyphFaceFile() {
  std::string file;
  if (FcInit() != FcTrue) return file;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Times New Roman:bold"));
  if (pattern == nullptr) return file;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
    FcChar8* path = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) file = reinterpret_cast<const char*>(path);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return file;
}

// The first family name of the face in `file`.
std::string familyOf(const std::string& file) {
  std::string family;
  int count = 0;
  FcPattern* face = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()), 0, nullptr, &count);
  if (face == nullptr) return family;
  FcChar8* name = nullptr;
  if (FcPatternGetString(face, FC_FAMILY, 0, &name) == FcResultMatch) family = reinterpret_cast<const char*>(name);
  FcPatternDestroy(face);
  return family;
}

struct RunResult {
  int status = -1;  // exit status, or -1 when the process did not exit normally
  std::string err;
};

class RenderFailureTest : public testsupport::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    if (HasFatalFailure()) return;
    std::string why;
    binary_ = testsupport::builtProgram("parquetta-render", why);
    ASSERT_FALSE(binary_.empty()) << why;
    work_ = dir_ / "work";
    fs::create_directory(work_);
  }

  // Runs the binary in the empty folder `work_` with extra environment variables; stderr goes to
  // a file outside it.
  RunResult run(const Args& args, const std::vector<std::pair<std::string, std::string>>& environment) const {
    testsupport::ProgramLaunch launch;
    launch.program = binary_;
    launch.args = args;
    launch.workDir = work_;
    launch.errPath = dir_ / "stderr";
    launch.environment = environment;
    const testsupport::ProgramRun r = testsupport::runProgram(launch);
    return RunResult{r.status, r.err};
  }

  std::vector<std::string> filesLeft() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  void emptyWork() const {
    for (const auto& entry : fs::directory_iterator(work_)) fs::remove_all(entry.path());
  }

  // A failed run: status 1, one line on stderr from the program, nothing written.
  void expectCleanFailure(const RunResult& r, const std::string& name) const {
    EXPECT_EQ(r.status, 1) << name << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << name << ": " << r.err;
    EXPECT_EQ(r.err.rfind("parquetta-render: ", 0), 0u) << name << ": " << r.err;
    // A shortage inside a file format is reported as that file's write failure, with its reason.
    const bool saysWhy = r.err.find("nothing written") != std::string::npos ||
                         r.err.find("cannot write '") != std::string::npos;
    EXPECT_TRUE(saysWhy) << name << ": " << r.err;
    EXPECT_EQ(filesLeft(), std::vector<std::string>{}) << name;
  }

  fs::path binary_;
  fs::path work_;
};

// Each run names the files it writes; every one of them must come out whole or not at all.
struct SweepCase {
  const char* name;
  Args args;                        // file names relative to the work folder
  std::vector<std::string> files;   // what a successful run leaves, sorted
};

void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.name; }

// One case a format (and one of coordinates with a cell map), each its own test, so that the
// sweeps run side by side.
class AllocationSweepTest : public RenderFailureTest, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(AllocationSweepTest, EveryFailedAllocationGivesTheSameFilesOrACleanFailure) {
  const SweepCase& c = GetParam();
  const RunResult reference = run(c.args, {});
  ASSERT_EQ(reference.status, 0) << reference.err;
  ASSERT_EQ(filesLeft(), c.files);
  std::vector<Bytes> expected;
  for (const std::string& file : c.files) {
    expected.push_back(readBytes(work_ / file));
    ASSERT_FALSE(expected.back().empty()) << file;
  }
  emptyWork();

  // The same run in this process counts the allocations that the binary makes.
  Args inProcess = c.args;
  for (std::string& argument : inProcess)
    if (std::find(c.files.begin(), c.files.end(), argument) != c.files.end()) argument = (dir_ / argument).string();
  const ParsedOptions parsed = parseRenderOptions(inProcess);
  ASSERT_EQ(parsed.error, "");
  const std::uint64_t count =
      testsupport::countAllocations([&] { ASSERT_EQ(runRender(parsed.options, stderr), 0); });
  ASSERT_GE(count, 10u);
  for (const std::string& file : c.files) fs::remove(dir_ / file);

  std::vector<testsupport::Injection> injections = testsupport::injectionsFor(count);
  injections.push_back({count + 1, platform::FailureSpan::kOne});  // past the last one: nothing fails
  int failed = 0;
  for (const testsupport::Injection& injection : injections) {
    const RunResult r = run(c.args, {{"PARQUETTA_FAIL_ALLOCATION", injection.environmentValue()}});
    if (r.status == 0) {
      EXPECT_EQ(r.err, "") << injection.name();
      EXPECT_EQ(filesLeft(), c.files) << injection.name();
      for (std::size_t i = 0; i < c.files.size(); ++i)
        EXPECT_EQ(readBytes(work_ / c.files[i]), expected[i]) << injection.name() << ": " << c.files[i] << " differs";
    } else {
      ++failed;
      expectCleanFailure(r, injection.name());
      EXPECT_EQ(r.err.find("a side would be 0"), std::string::npos) << injection.name() << ": a wrong reason: " << r.err;
    }
    emptyWork();
  }
  EXPECT_GT(failed, 0) << "no injected failure took effect";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AllocationSweepTest,
    ::testing::Values(
        SweepCase{"bmp", {"--width", "64", "--height", "48", "--text", "AB", "--thumbnail", "t.bmp", "-o", "m.bmp"},
            {"m.bmp", "t.bmp"}},
        SweepCase{"png", {"--width", "64", "--height", "48", "--text", "AB", "--thumbnail", "t.png", "-o", "m.png"},
            {"m.png", "t.png"}},
        SweepCase{"tiff", {"--width", "64", "--height", "48", "--text", "AB", "--thumbnail", "t.tif", "-o", "m.tif"},
            {"m.tif", "t.tif"}},
        SweepCase{"exr", {"--width", "64", "--height", "48", "--text", "AB", "--thumbnail", "t.exr", "-o", "m.exr"},
            {"m.exr", "t.exr"}},
        SweepCase{"coordinates_with_a_cell_map",
            {"--width", "64", "--height", "48", "--text", "AB", "--labels", "coordinates", "--palette", "okabe-ito",
             "--cell-map", "c.json", "-o", "m.bmp"},
            {"c.json", "m.bmp"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A glyph that FreeType cannot load is not skipped: the run fails. Without glyphs the same face
// renders, which shows that the failure is the glyphs'.
TEST_F(RenderFailureTest, GlyphsThatCannotBeLoadedFailTheRun) {
  const std::string file = glyphFaceFile();
  ASSERT_FALSE(file.empty()) << "no face for the glyph font";
  const std::optional<Bytes> spoiled = withUnloadableGlyphs(readBytes(file));
  ASSERT_TRUE(spoiled) << file << " has no glyph table to spoil";
  const fs::path fonts = dir_ / "fonts";
  fs::create_directory(fonts);
  std::ofstream(fonts / "spoiled.ttf", std::ios::binary)
      .write(reinterpret_cast<const char*>(spoiled->data()), static_cast<std::streamsize>(spoiled->size()));
  const fs::path config = dir_ / "fonts.conf";
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                        << "<fontconfig><dir>" << fonts.string() << "</dir><cachedir>" << (dir_ / "cache").string()
                        << "</cachedir></fontconfig>\n";
  const std::vector<std::pair<std::string, std::string>> environment = {{"FONTCONFIG_FILE", config.string()}};

  // The spoiled face keeps its family name; asked for by that name, it is no stand-in to warn of.
  const std::string family = familyOf(file);
  ASSERT_FALSE(family.empty()) << file;
  expectCleanFailure(run({"--font", family, "-o", "m.bmp"}, environment), "spoiled glyphs");
  expectCleanFailure(run({"--font", family, "--text", "AB", "--thumbnail", "t.bmp", "-o", "m.bmp"}, environment),
                     "spoiled glyphs with a thumbnail");
  const RunResult plain = run({"--font", family, "--no-text", "-o", "m.bmp"}, environment);
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(filesLeft(), std::vector<std::string>{"m.bmp"});
}

// libtiff is loaded only for a TIFF file (the loader's own account, LD_DEBUG=files, names every
// library it opens); the TIFF writer's tests write through the library so loaded.
TEST_F(RenderFailureTest, TheTiffLibraryIsLoadedOnlyForATiffFile) {
  const std::vector<std::pair<std::string, std::string>> environment = {{"LD_DEBUG", "files"}};
  for (const char* name : {"m.bmp", "m.png", "m.tif"}) {
    const RunResult r = run({"--width", "64", "--height", "48", "-o", name}, environment);
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    const bool tiff = std::string(name).ends_with(".tif");
    EXPECT_EQ(r.err.find("libtiff") != std::string::npos, tiff) << name;
    EXPECT_EQ(filesLeft(), std::vector<std::string>{name});
    if (tiff) {
      const std::vector<std::uint8_t> bytes = testsupport::readBytes(work_ / name);
      EXPECT_TRUE(bytes.size() > 8 && bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 42) << name;
    }
    emptyWork();
  }
}

// fontconfig writes a new cache into the first cache folder that it may write when it cannot read
// a font folder's cache: for root the system's, where a scan cut short by a memory limit leaves an
// empty cache that every program then reads, and for a user their own, with a lock file beside it
// while it writes. A run reads the caches it finds and writes nothing anywhere: not into the
// configured cache folders, not into the user's, and no folder of its own in TMPDIR, which a run
// killed while it gathers the fonts would leave behind. The font folder has no cache, so every
// run scans it, and the kills fall at random moments of runs that do (seeded, so a failure can be
// run again).
class FontGatheringTest : public RenderFailureTest {
 protected:
  void SetUp() override {
    RenderFailureTest::SetUp();
    if (HasFatalFailure()) return;
    fonts_ = dir_ / "fonts";
    for (const fs::path& folder : {fonts_, caches_(), temporary_(), home_()}) fs::create_directory(folder);
    const std::string file = glyphFaceFile();
    ASSERT_FALSE(file.empty()) << "no face for the glyph font";
    family_ = familyOf(file);
    // The glyph face and the faces beside it, so that gathering them takes a while.
    for (const auto& entry : fs::directory_iterator(fs::path(file).parent_path()))
      if (entry.is_regular_file()) fs::copy_file(entry.path(), fonts_ / entry.path().filename());
    const fs::path config = dir_ / "fonts.conf";
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                          << "<fontconfig><dir>" << fonts_.string() << "</dir><cachedir>" << caches_().string()
                          << "</cachedir><cachedir prefix=\"xdg\">fontconfig</cachedir></fontconfig>\n";
    environment_ = {{"FONTCONFIG_FILE", config.string()},
                    {"TMPDIR", temporary_().string()},
                    {"HOME", home_().string()},
                    {"XDG_CACHE_HOME", (home_() / ".cache").string()}};
  }

  fs::path caches_() const { return dir_ / "system-caches"; }  // stands for /var/cache/fontconfig
  fs::path temporary_() const { return dir_ / "tmp"; }
  fs::path home_() const { return dir_ / "home"; }

  // Everything in the folders that a run must leave as they were.
  std::vector<std::string> written() const {
    std::vector<std::string> found;
    for (const fs::path& folder : {caches_(), temporary_(), home_()})
      for (const auto& entry : fs::recursive_directory_iterator(folder)) found.push_back(entry.path().string());
    return found;
  }

  testsupport::ProgramLaunch launch() const {
    testsupport::ProgramLaunch l;
    l.program = binary_;
    l.args = {"--font", family_, "--width", "64", "--height", "48", "-o", "-"};
    l.workDir = work_;
    l.outPath = "/dev/null";
    l.readOut = false;
    l.errPath = dir_ / "stderr";
    l.environment = environment_;
    return l;
  }

  fs::path fonts_;
  std::string family_;
  std::vector<std::pair<std::string, std::string>> environment_;
};

TEST_F(FontGatheringTest, ARunWritesNothingWhileItGathersTheFonts) {
  for (int round = 0; round < 2; ++round) {
    const RunResult r = run({"--font", family_, "--width", "64", "--height", "48", "-o", "m.bmp"}, environment_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesLeft(), std::vector<std::string>{"m.bmp"});
    EXPECT_EQ(written(), std::vector<std::string>{}) << "run " << round + 1;
    emptyWork();
  }
}

TEST_F(FontGatheringTest, AKillAtAnyMomentLeavesNothing) {
  // How long a whole run takes here, so that the kills spread over all of it.
  const auto start = std::chrono::steady_clock::now();
  const testsupport::ProgramRun whole = testsupport::runProgram(launch());
  const long wholeMicroseconds = static_cast<long>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
  ASSERT_EQ(whole.status, 0) << whole.err;
  std::mt19937 random(33);
  std::uniform_int_distribution<long> moment(0, wholeMicroseconds);
  int killed = 0;
  for (int n = 0; n < 40; ++n) {
    testsupport::ProgramLaunch l = launch();
    l.killSignal = SIGKILL;
    l.killAfterMicroseconds = moment(random);
    const testsupport::ProgramRun r = testsupport::runProgram(l);
    if (r.status != 0) ++killed;
    EXPECT_EQ(written(), std::vector<std::string>{}) << "killed after " << l.killAfterMicroseconds << " us";
    EXPECT_EQ(filesLeft(), std::vector<std::string>{}) << "killed after " << l.killAfterMicroseconds << " us";
  }
  EXPECT_GT(killed, 0) << "no kill came before the run ended (a whole run took " << wholeMicroseconds << " us)";
}

}  // namespace
