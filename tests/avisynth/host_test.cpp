// The script host: the interpreter on a table of scripts, the filters on tiny clips checked
// pixel by pixel, plug-in loading with its parameter strings, and x264 reading scripts
// through libavisynth.so (errors included).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "avisynth/script_env.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace ts = korvindel::test_support;
using avs::AVSValue;
using avs::ScriptEnvironment;

const std::string kPlugin = TEST_PLUGIN_PATH;

// The script's value as text, or its error message.
std::string RunText(const std::string& script) {
  // A fresh environment per call keeps variables and loaded plug-ins from leaking between cases,
  // so a script that needs the plug-in must load it itself.
  ScriptEnvironment env;
  try {
    const AVSValue v = env.RunScript(script, "t.avs");
    // A clip is told by size, frame count and rate as a fraction, so halving 25 fps shows exactly
    // as 25/2.
    if (v.IsClip()) {
      const avs::VideoInfo& vi = v.AsClip()->GetVideoInfo();
      return "clip " + std::to_string(vi.width) + "x" + std::to_string(vi.height) + " " +
             std::to_string(vi.num_frames) + " @" + std::to_string(vi.fps_numerator) + "/" +
             std::to_string(vi.fps_denominator);
    }
    if (v.IsString()) return std::string("\"") + v.AsString() + "\"";
    if (v.IsInt()) return std::to_string(v.AsInt());
    if (v.IsBool()) return v.AsBool() ? "true" : "false";
    // std::to_string writes six decimals, hence the expected 2.600000.
    if (v.IsFloat()) return std::to_string(v.AsFloat());
    return "void";
  } catch (const avs::ScriptError& e) {
    // The message is kept whole, with its line break and place, so expected texts end in "(t.avs,
    // line N)". An exception of another type leaves this function and fails the test.
    return std::string("error: ") + e.what();
  }
}

TEST(ScriptHost, ScriptsGoodAndBad) {
  const std::string load = "LoadPlugin(\"" + kPlugin + "\")\n";
  const struct {
    std::string script, expected;
  } cases[] = {
      // Values, variables (case-insensitive), comments, return, implicit last.
      {"x = 3 # three\nreturn X", "3"},
      {"/* a\nblock */ s = \"a\" + \"b\"\ns", "\"ab\""},
      {"return -2 + 5", "3"},
      {"b = true\nreturn B", "true"},
      {"VersionNumber()", "2.600000"},
      {"BlankClip(length=10, width=64, height=48)", "clip 64x48 10 @24/1"},
      {"BlankClip(length=10, width=64, height=48)\nSelectEven()", "clip 64x48 5 @12/1"},
      {"c = BlankClip(length=9, width=64, height=48, fps=25)\nc.SelectOdd", "clip 64x48 4 @25/2"},
      {"Interleaved = BlankClip(length=6, width=64, height=48)\n"
       "return StackHorizontal(HorizontalReduceBy2(SelectEven(interleaved)), "
       "interleaved.SelectOdd().HorizontalReduceBy2())",
       "clip 64x48 3 @12/1"},
      {"c = BlankClip(length=10, width=64, height=48)\nreturn StackVertical(c, c, c)",
       "clip 64x144 10 @24/1"},
      {"BlankClip(length=10, width=64, height=48).Trim(2, 5)", "clip 64x48 4 @24/1"},
      {"BlankClip(length=10, width=64, height=48).Trim(2, -3)", "clip 64x48 3 @24/1"},
      {"BlankClip(length=10, width=64, height=48).Trim(7, 0)", "clip 64x48 3 @24/1"},
      // Plug-in functions and their parameter strings.
      {load + "TestPattern(width=32, height=16, frames=7)", "clip 32x16 7 @24/1"},
      {load + "Describe(\"a\")", "\"sa - -\""},
      {load + "Describe(\"a\", 4, true)", "\"sa i4 b1\""},
      {load + "Describe(\"a\", flag=false)", "\"sa - b0\""},
      {load + "Describe(\"a\", COUNT=2)", "\"sa i2 -\""},
      {load + "DescribeMany(\"a\", 1, 2, 3)", "\"sa a3\""},
      {load + "DescribeMany(\"a\")", "\"sa a0\""},
      // Errors: AviSynth's texts and the line.
      {"x = 1\ny = Foo(x)",
       "error: Script error: there is no function named \"Foo\"\n(t.avs, line 2)"},
      {"\n\nreturn nothing", "error: I don't know what \"nothing\" means.\n(t.avs, line 3)"},
      {"SelectEven(3)",
       "error: Script error: Invalid arguments to function \"SelectEven\"\n(t.avs, line 1)"},
      {load + "Describe(\"a\", flag=1)",
       "error: Script error: Invalid arguments to function \"Describe\"\n(t.avs, line 2)"},
      {load + "Describe(\"a\", colour=1)",
       "error: Script error: Invalid arguments to function \"Describe\"\n(t.avs, line 2)"},
      {load + "Describe(\"a\", 1, true, 5)",
       "error: Script error: Invalid arguments to function \"Describe\"\n(t.avs, line 2)"},
      {"x = (1\n", "error: Script error: expected \")\", found end of line\n(t.avs, line 1)"},
      {"x = 1 2",
       "error: Script error: expected end of line after the statement, found \"2\"\n(t.avs, line "
       "1)"},
      {"x = \"open", "error: Script error: unterminated string\n(t.avs, line 1)"},
      {"x = 1 * 2", "error: Script error: invalid character \"*\"\n(t.avs, line 1)"},
      {"f(a=1, 2)",
       "error: Script error: a positional argument after a named one in \"f\"\n(t.avs, line 1)"},
      {"c = BlankClip(width=64, height=48)\nStackHorizontal(c, BlankClip(width=64, height=32))",
       "error: StackHorizontal: image heights don't match\n(t.avs, line 2)"},
      {"BlankClip(width=66, height=48).HorizontalReduceBy2()",
       "error: HorizontalReduceBy2: YV12 needs a size divisible by 4 here, got 66\n(t.avs, line "
       "1)"},
      {"LoadPlugin(\"/nonexistent/p.so\")",
       "error: LoadPlugin: unable to load \"/nonexistent/p.so\": /nonexistent/p.so: cannot open "
       "shared object file: No such file or directory\n(t.avs, line 1)"},
      {"LoadPlugin(\"libc.so.6\")",
       "error: LoadPlugin: \"libc.so.6\" is not an AviSynth 2.5 plugin\n(t.avs, line 1)"},
      // A plug-in's ThrowError while the script runs.
      {"\n" + load + "TestPattern(width=-1)",
       "error: TestPattern: width must be positive\n(t.avs, line 3)"},
  };
  // EXPECT lets the loop go on after a mismatch; the rows have no names, so the script itself is
  // printed to tell which one failed.
  for (const auto& c : cases) EXPECT_EQ(RunText(c.script), c.expected) << c.script;
}

// An error in an imported file must carry that file's path and its own line, and a variable set
// there must be visible to the importing script.
TEST(ScriptHost, ImportNamesTheInnerScript) {
  ts::ScratchDir dir("avs-import");
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the script host reads it.
  std::ofstream(dir.path() / "inner.avs") << "x = 1\nBogus()\n";
  const std::string inner = (dir.path() / "inner.avs").string();
  EXPECT_EQ(RunText("a = 1\nImport(\"" + inner + "\")"),
            "error: Script error: there is no function named \"Bogus\"\n(" + inner + ", line 2)");
  // Opening for output empties the file, so the failing call is gone.
  std::ofstream(dir.path() / "inner.avs") << "LastValue = 41 + 1\n";
  EXPECT_EQ(RunText("Import(\"" + inner + "\")\nreturn lastvalue"), "42");
}

// Every pixel of three planes of a frame, for comparison.
struct Planes {
  // Y, U and V in that order, each packed without padding: sample (x, y) sits at width * y + x,
  // with the plane's own width.
  std::vector<uint8_t> p[3];
  int w = 0, h = 0;
};
Planes Read(const avs::PVideoFrame& f) {
  Planes out;
  out.w = f->GetRowSize();
  out.h = f->GetHeight();
  const int planes[3] = {avs::kPlaneY, avs::kPlaneU, avs::kPlaneV};
  // Rows lie a pitch apart in the frame, and the pitch can exceed the row size. Copying just the
  // row size drops that padding, which the fixed indices in the tests rely on.
  for (int i = 0; i < 3; ++i)
    for (int y = 0; y < f->GetHeight(planes[i]); ++y)
      for (int x = 0; x < f->GetRowSize(planes[i]); ++x)
        out.p[i].push_back(f->GetReadPtr(planes[i])[y * f->GetPitch(planes[i]) + x]);
  return out;
}

TEST(ScriptHost, FiltersMovePixelsWhereTheyBelong) {
  ScriptEnvironment env;
  // The scripts share one environment here, and each loads the plug-in again.
  const auto clip = [&](const std::string& script) {
    return env.RunScript("LoadPlugin(\"" + kPlugin + "\")\n" + script, "t.avs").AsClip();
  };
  // The source: Y = x + 2y + 10n, U = 100 + x + n, V = 200 - y - n; 16x8, 4 frames.
  const std::string src = "p = TestPattern(width=16, height=8, frames=4)\n";
  // Frame 1 of the even selection is source frame 2, so Y at the origin is 10 * 2 = 20.
  const Planes even = Read(clip(src + "SelectEven(p)")->GetFrame(1, &env));
  EXPECT_EQ(even.p[0][0], 20);  // frame 2
  const Planes odd = Read(clip(src + "SelectOdd(p)")->GetFrame(1, &env));
  EXPECT_EQ(odd.p[0][0], 30);  // frame 3
  EXPECT_EQ(odd.p[1][0], 103);
  EXPECT_EQ(odd.p[2][0], 197);

  // Halving: (1 2 1)/4 around every other sample, the edge sample repeated.
  const Planes h = Read(clip(src + "HorizontalReduceBy2(p)")->GetFrame(0, &env));
  // ASSERT stops the test on a wrong width, since the indices below count in rows of 8.
  ASSERT_EQ(h.w, 8);
  EXPECT_EQ(h.p[0][0], (0 + 0 + 0 + 1 + 2) / 4);              // x = 0: 0,0,1
  // (5 + 12 + 7 + 2) / 4 = 26 / 4 = 6; the last 2 makes the integer division round to nearest.
  EXPECT_EQ(h.p[0][3], (5 + 2 * 6 + 7 + 2) / 4);              // x = 6 in the source
  // Row 1 is 2 higher in every sample and the weights add up to 4, hence the extra 4 * 2: 34 / 4 =
  // 8.
  EXPECT_EQ(h.p[0][8 + 3], (5 + 2 * 6 + 7 + 4 * 2 + 2) / 4);  // row 1
  EXPECT_EQ(h.p[1][1], (101 + 2 * 102 + 103 + 2) / 4);
  const Planes v = Read(clip(src + "VerticalReduceBy2(p)")->GetFrame(0, &env));
  ASSERT_EQ(v.h, 4);
  // Output row 2 is centred on source row 4. Column 5 holds 11, 13 and 15 in rows 3 to 5, so (11 +
  // 26 + 15 + 2) / 4 = 13.
  EXPECT_EQ(v.p[0][16 * 2 + 5], (5 + 2 * 3 + 2 * (5 + 2 * 4) + 5 + 2 * 5 + 2) / 4);
  EXPECT_EQ(v.p[2][8 * 1 + 0], (199 + 2 * 198 + 197 + 2) / 4);

  // Stacking: the second clip (frame + 1) to the right of or below the first.
  const std::string two = src + "q = Trim(p, 1, 0)\n";
  // An end of 0 in Trim runs to the last frame, so frame 0 of q is source frame 1: 10 higher in Y,
  // 1 higher in U and 1 lower in V.
  const Planes sh = Read(clip(two + "StackHorizontal(p, q)")->GetFrame(0, &env));
  ASSERT_EQ(sh.w, 32);
  EXPECT_EQ(sh.p[0][32 * 3 + 5], 5 + 6);
  EXPECT_EQ(sh.p[0][32 * 3 + 16 + 5], 5 + 6 + 10);
  // Stacked chroma rows are 16 wide, 8 from each clip, so 8 + 3 is column 3 of q.
  EXPECT_EQ(sh.p[1][16 * 2 + 8 + 3], 100 + 3 + 1);
  EXPECT_EQ(sh.p[2][16 * 2 + 8 + 3], 200 - 2 - 1);
  const Planes sv = Read(clip(two + "StackVertical(p, q)")->GetFrame(0, &env));
  ASSERT_EQ(sv.h, 16);
  EXPECT_EQ(sv.p[0][16 * (8 + 3) + 5], 5 + 6 + 10);
  // The chroma of q starts at row 4, half of the 8 luma rows of p; its row 2 gives 200 - 2 - 1 =
  // 197.
  EXPECT_EQ(sv.p[2][8 * (4 + 2) + 1], 200 - 2 - 1);

  const Planes t = Read(clip(src + "Trim(p, 2, 3)")->GetFrame(1, &env));
  EXPECT_EQ(t.p[0][0], 30);
  const Planes b =
      Read(clip("BlankClip(length=1, width=8, height=4, color_yuv=1081472)")->GetFrame(0, &env));
  // 1081472 is 0x108080, one byte each for Y, U and V. Index 31 is the last of 8 * 4 luma samples
  // and 7 the last of 4 * 2 chroma samples.
  EXPECT_EQ(b.p[0][31], 0x10);
  EXPECT_EQ(b.p[1][7], 0x80);
  EXPECT_EQ(b.p[2][7], 0x80);
}

}  // namespace

namespace {

// Debian's x264 with the program folder on its library path, as the pipeline runs it.
ts::CapturedRun X264(const fs::path& script, const fs::path& out, const fs::path& scratch) {
  return ts::RunCapturing("/usr/bin/x264", {"-o", out.string(), script.string()},
                          {{"LD_LIBRARY_PATH", KORVINDEL_PROGRAM_DIR}}, scratch);
}

TEST(ScriptHostWithX264, ReadsFramesAndPrintsErrors) {
  ts::ScratchDir dir("avs-x264");
  const fs::path script = dir.path() / "p.avs";
  const std::string load = "LoadPlugin(\"" + kPlugin + "\")\n";
  std::ofstream(script) << load << "p = TestPattern(width=64, height=32, frames=6)\n"
                        << "return StackHorizontal(p, p)\n";
  ts::CapturedRun r = X264(script, dir.path() / "p.264", dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // With -count_frames ffprobe decodes the stream to count its frames, so this proves that all 6
  // arrived, at 64 + 64 = 128 pixels wide.
  const ts::CommandOutput probe = ts::RunShell(
      "ffprobe -v error -count_frames -show_entries stream=width,height,nb_read_frames -of "
      "csv=p=0 " +
      (dir.path() / "p.264").string());
  EXPECT_EQ(probe.out, "128,32,6\n");

  // A plug-in's ThrowError from GetFrame, and a script error with its line.
  std::ofstream(script) << load << "TestPattern(width=64, height=32, frames=6, fail_at=3)\n";
  // Frames 0 to 2 can be read; the plug-in throws when frame 3 is asked for.
  r = X264(script, dir.path() / "p.264", dir.path());
  // x264 ends its input there and still exits with 0; the message is what tells.
  EXPECT_NE(r.err.find("avs [error]: TestPattern: frame 3 refused occurred while reading frame 3"),
            std::string::npos)
      << r.err;
  std::ofstream(script) << "\n" << load << "TestPattern(width=0)\n";
  r = X264(script, dir.path() / "p.264", dir.path());
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("avs [error]: TestPattern: width must be positive\n(" + script.string() +
                       ", line 3)\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
