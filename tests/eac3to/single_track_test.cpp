// One-track sources the listing accepts (WAV, W64, elementary streams, PGS) extract like the
// tracks of a clip, with "N: FILE" and with the short "SOURCE FILE" form; ffmpeg and ffprobe
// judge what comes out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/eac3to/tool_support.h"

namespace {
namespace fs = std::filesystem;
using namespace eac3to_test;

// The sources are generated once for the suite and shared by its tests, which read them and write
// their outputs beside them under other names. A new test must not write to a source name, since
// later tests use the same files as input and as reference.
class SingleTrackSources : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps two runs of the suite at the same time out of each other's directory.
    dir_ = fs::temp_directory_path() / ("eac3to_single_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    // ASSERT_EQ can stand here because the lambda returns void. A failure leaves the lambda only,
    // not the set-up function that calls it.
    auto ff = [](std::vector<std::string> args) {
      args.insert(args.begin(), {"-v", "error", "-y"});
      Result r = Exec("ffmpeg", args);
      ASSERT_EQ(r.code, 0) << r.out;
    };
    // 5.1 24-bit noise: nothing a lossless path could get right by accident.
    ff({"-f", "lavfi", "-i", "anoisesrc=r=48000:a=0.3:d=1.5:seed=7", "-af",
        "pan=5.1|c0=c0|c1=0.9*c0|c2=0.7*c0|c3=0.2*c0|c4=0.5*c0|c5=0.6*c0", "-c:a", "pcm_s24le",
        P("in.wav")});
    // From here on the audio sources derive from in.wav, so its samples serve as the reference for
    // each lossless path; in.wav must therefore be written first.
    ff({"-i", P("in.wav"), "-c:a", "pcm_s24le", "-f", "w64", P("in.w64")});
    // "-rf64 always" forces the RF64 header, which ffmpeg would otherwise keep for files too big
    // for plain WAV.
    ff({"-i", P("in.wav"), "-c:a", "pcm_s24le", "-rf64", "always", P("in_rf64.wav")});
    ff({"-i", P("in.wav"), "-c:a", "ac3", "-b:a", "448k", P("in.ac3")});
    // ffmpeg marks its DTS and TrueHD encoders as experimental and refuses them without "-strict
    // -2".
    ff({"-i", P("in.wav"), "-c:a", "dca", "-strict", "-2", P("in.dts")});
    ff({"-i", P("in.wav"), "-c:a", "truehd", "-strict", "-2", P("in.thd")});
    ff({"-i", P("in.wav"), "-c:a", "pcm_s24le", P("pcm.mkv")});
    // High-rate video: noise at 30 Mbit/s.
    ff({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=2,noise=alls=40:allf=t",
        "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "30M", "-pix_fmt", "yuv420p",
        P("in.h264")});
    // The one source with two tracks, used to see the short form refused. It copies in.h264 and
    // in.ac3, so both must exist by now.
    ff({"-i", P("in.h264"), "-i", P("in.ac3"), "-map", "0", "-map", "1", "-c", "copy", "-f",
        "mpegts", "-mpegts_m2ts_mode", "1", P("two.m2ts")});
    WriteSup(dir_ / "in.sup");
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static std::string P(const std::string& name) { return (dir_ / name).string(); }
  // The decoded samples, as ffmpeg gives them, to compare lossless paths by.
  static std::string Samples(const std::string& name) {
    // Hashing the bare samples leaves the container out, so a FLAC and a WAV with the same audio
    // give the same line. The failure text keeps a failed run from looking like a checksum.
    Result r = Exec("sh", {"-c", "ffmpeg -v error -i '" + P(name) + "' -f s24le - | md5sum"});
    return r.code == 0 ? r.out : "failed: " + r.out;
  }
  static fs::path dir_;
};

fs::path SingleTrackSources::dir_;

// Each source must list as exactly one header line and one track line. Both are compared as
// prefixes, so what follows the expected text, such as a duration, is left open.
TEST_F(SingleTrackSources, ListAsOneTrackWithTheChannelLayoutTheMaskSays) {
  struct Case {
    const char* source;
    const char* header;
    const char* track;
  } cases[] = {
      {"in.wav", "WAV, 1 audio track", "1: RAW/PCM, 5.1 channels, 24 bits, 48kHz"},
      {"in.w64", "WAV, 1 audio track", "1: RAW/PCM, 5.1 channels, 24 bits, 48kHz"},
      {"in_rf64.wav", "WAV, 1 audio track", "1: RAW/PCM, 5.1 channels, 24 bits, 48kHz"},
      // Matroska PCM carries a count, not a mask: six channels are 5.1, as everywhere else.
      {"pcm.mkv", "MKV, 1 audio track", "1: RAW/PCM, 5.1 channels, 24 bits, 48kHz"},
      {"in.ac3", "RAW, 1 audio track", "1: AC3, 5.1 channels, 448kbps, 48kHz"},
      {"in.thd", "RAW, 1 audio track", "1: TrueHD, 5.1 channels, 48kHz"},
      {"in.h264", "RAW, 1 video track", "1: h264/AVC, 720p25 (16:9)"},
      {"in.sup", "RAW, 1 subtitle track", "1: Subtitle (PGS)"},
  };
  for (const Case& c : cases) {
    Result r = Tool({P(c.source)});
    ASSERT_EQ(r.code, 0) << c.source << "\n" << r.out;
    std::vector<std::string> listing = ListingOf(r.out);
    // The listing is indexed below, so a wrong size has to end the test here.
    ASSERT_EQ(listing.size(), 2u) << c.source << "\n" << r.out;
    EXPECT_EQ(listing[0].rfind(c.header, 0), 0u) << listing[0];
    EXPECT_EQ(listing[1].rfind(c.track, 0), 0u) << listing[1];
  }
}

// Each case runs the tool once and compares its output with the reference in the way the case asks
// for. The cases mix the numbered and the short form, so both go through copying and converting.
TEST_F(SingleTrackSources, ExtractWithTrackNumberOrTheShortForm) {
  // How an output is judged: byte for byte against a file, or by its decoded samples.
  enum class Check { kSameBytes, kSameSamples };
  struct Case {
    std::vector<std::string> args;  // after the source; "@" stands for the output path
    const char* source;
    const char* output;
    Check check;
    const char* reference;  // the file the output must equal (bytes or samples)
  } cases[] = {
      {{"1:", "@"}, "in.wav", "a.pcm", Check::kSameSamples, "in.wav"},
      {{"@"}, "in.wav", "b.flac", Check::kSameSamples, "in.wav"},
      {{"1:", "@"}, "in.w64", "c.pcm", Check::kSameSamples, "in.wav"},
      {{"@"}, "in.w64", "d.flac", Check::kSameSamples, "in.wav"},
      {{"1:", "@"}, "pcm.mkv", "e.pcm", Check::kSameSamples, "in.wav"},
      {{"@"}, "in_rf64.wav", "l.flac", Check::kSameSamples, "in.wav"},
      {{"@", "-keepDialnorm"}, "in.ac3", "f.ac3", Check::kSameBytes, "in.ac3"},
      {{"1:", "@"}, "in.dts", "g.dts", Check::kSameBytes, "in.dts"},
      {{"@"}, "in.thd", "h.thd", Check::kSameBytes, "in.thd"},
      // TrueHD is lossless: decoded and packed again, the noise must come back unchanged.
      {{"1:", "@"}, "in.thd", "i.flac", Check::kSameSamples, "in.wav"},
      {{"@"}, "in.h264", "j.h264", Check::kSameBytes, "in.h264"},
      {{"1:", "@"}, "in.sup", "k.sup", Check::kSameBytes, "in.sup"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{P(c.source)};
    // For the first case this gives the arguments in.wav, "1:", a.pcm, the two files with their
    // full paths.
    for (const std::string& a : c.args) args.push_back(a == "@" ? P(c.output) : a);
    Result r = Tool(args);
    ASSERT_EQ(r.code, 0) << c.source << " -> " << c.output << "\n" << r.out;
    ASSERT_TRUE(fs::exists(P(c.output))) << c.output;
    // A copied stream can be held to the source's bytes, though AC3 only with -keepDialnorm, as a
    // plain copy changes that field. WAV and FLAC outputs differ from the source in their headers
    // or packing, so only their samples count.
    if (c.check == Check::kSameBytes)
      EXPECT_EQ(ReadText(P(c.output)), ReadText(P(c.reference))) << c.source << " -> " << c.output;
    else
      EXPECT_EQ(Samples(c.output), Samples(c.reference)) << c.source << " -> " << c.output;
    if (std::string(c.output) == "j.h264") {
      // Starts as the wrong answer, so the check below passes only if the helper found the log
      // line and wrote to it.
      bool fields = true;
      EXPECT_EQ(FrameCountInLog(r.out, &fields), Packets(P("in.h264")));
      EXPECT_FALSE(fields);
    }
    if (std::string(c.output) == "k.sup")
      EXPECT_TRUE(HasLine(r.out, "Subtitle track 1 contains 2 captions.")) << r.out;
  }
  // The .pcm keeps the source's speakers.
  EXPECT_EQ(Probe(P("a.pcm"), "stream=channel_layout,bits_per_sample"), "5.1,24");
  // This one came from Matroska, so the layout was derived from six channels and still has to
  // reach the output.
  EXPECT_EQ(Probe(P("e.pcm"), "stream=channel_layout,bits_per_sample"), "5.1,24");
}

// Equal bytes require the same samples, channel order and encoder settings as ffmpeg's own 640
// kbps encode, which makes this stricter than comparing the decoded sound. Both rounds reuse the
// output names, hence ffmpeg's "-y".
TEST_F(SingleTrackSources, RecodesFromWavMatchFfmpegByteForByte) {
  for (const char* source : {"in.wav", "in.w64"}) {
    Result r = Tool({P(source), "1:", P("r.ac3"), "-640"});
    ASSERT_EQ(r.code, 0) << r.out;
    Result ff = Exec("ffmpeg", {"-v", "error", "-y", "-i", P(source), "-c:a", "ac3", "-b:a", "640k",
                                P("ref.ac3")});
    ASSERT_EQ(ff.code, 0) << ff.out;
    EXPECT_EQ(ReadText(P("r.ac3")), ReadText(P("ref.ac3"))) << source;
    EXPECT_EQ(Probe(P("r.ac3"), "stream=channels,bit_rate"), "6,640000");
  }
}

// The short form is refused in three ways: a source with two tracks leaves the choice open, a
// numbered track may not follow a bare output, and a second bare output has no meaning.
TEST_F(SingleTrackSources, ShortFormNeedsAOneTrackSourceAndStandsAlone) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{P("two.m2ts"), P("x.ac3")}, "more than one track"},
      {{P("in.ac3"), P("x.ac3"), "2:", P("y.ac3")}, "can't follow an output without a track"},
      {{P("in.ac3"), P("x.ac3"), P("y.ac3")}, "is not understood"},
  };
  for (const Case& c : cases) {
    Result r = Tool(c.args);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("<ERROR>"), std::string::npos) << r.out;
    // No other test writes these two names, so a file found here was left by a refused command.
    EXPECT_FALSE(fs::exists(P("x.ac3")));
    EXPECT_FALSE(fs::exists(P("y.ac3")));
  }
}

}  // namespace
