// The byte-level and text-level parsers: command lines, request planning, frame headers,
// picture counting and the transport-stream demuxer, on synthetic input.
#include <gtest/gtest.h>

#include <algorithm>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "tools/eac3to/command_line.h"
#include "tools/eac3to/disc_reader.h"
#include "tools/eac3to/es_headers.h"
#include "tools/eac3to/extraction_plan.h"
#include "tools/eac3to/picture_counter.h"
#include "tools/eac3to/ts_demux.h"
#include "tools/eac3to/wav_writer.h"

namespace eac3to {
namespace {

// Packs fields from the highest bit down, as the frame and parameter set headers need. Finish pads
// the last byte with zeros, so fields need not add up to whole bytes.
class BitWriter {
 public:
  void Bits(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) Bit((v >> i) & 1);
  }
  // Writes an unsigned Exp-Golomb code: v + 1 in binary, preceded by one zero less than it has
  // digits. For 19, x is 20 (10100) and len is 4, so the bits are 0000 10100. For 0 it is a single
  // 1. v must stay below 0xFFFFFFFF, or v + 1 wraps to zero.
  void Ue(uint32_t v) {
    uint32_t x = v + 1;
    int len = 0;
    while ((x >> len) > 1) ++len;
    Bits(0, len);
    Bits(x, len + 1);
  }
  std::vector<uint8_t> Finish() {
    while (bit_ != 0) Bit(0);
    return bytes_;
  }

 private:
  // bit_ is the next free position counted from the top of the last byte. Zero means that byte is
  // full, or that there is none yet, so a new one is added first.
  void Bit(uint32_t b) {
    if (bit_ == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= static_cast<uint8_t>(0x80 >> bit_);
    bit_ = (bit_ + 1) % 8;
  }
  std::vector<uint8_t> bytes_;
  int bit_ = 0;
};

// Options that follow a request belong to that request; options ahead of the first request apply
// to all of them.
TEST(CommandLine, ParsesThePipelineForms) {
  std::string error;
  auto cl = ParseCommandLine(
      {"/disc", "3)", "2:", "/t/x.h264", "4:", "/t/x.ac3", "-448", "-down16", "-down6", "-libav",
       "5:", "/t/x.sup", "-progressnumbers", "-log=/t/x log.txt"},
      &error);
  ASSERT_TRUE(cl) << error;
  EXPECT_EQ(cl->source, "/disc");
  EXPECT_EQ(cl->title, 3);
  ASSERT_EQ(cl->requests.size(), 3u);
  EXPECT_EQ(cl->requests[0].number, 2);
  // Zero means no bitrate was asked for; the -448 further on must not leak back to this request.
  EXPECT_EQ(cl->requests[0].ac3_bitrate_kbps, 0);
  EXPECT_EQ(cl->requests[1].output_path, "/t/x.ac3");
  EXPECT_EQ(cl->requests[1].ac3_bitrate_kbps, 448);
  EXPECT_TRUE(cl->requests[1].down16 && cl->requests[1].down6);
  // The -down16 given for the second request must not carry over to the third.
  EXPECT_FALSE(cl->requests[2].down16);
  EXPECT_TRUE(cl->progress_numbers);
  EXPECT_EQ(cl->log_path, "/t/x log.txt");
  EXPECT_TRUE(cl->warnings.empty());

  // Also covers an output path joined to its number, an option in capitals, and an unknown option,
  // which yields a warning and not a failure.
  cl = ParseCommandLine({"a.m2ts", "-core", "3:b.dts", "2:", "c.ac3", "-KEEPDIALNORM", "-foo"},
                        &error);
  ASSERT_TRUE(cl) << error;
  // Zero means that no title was chosen, which is why "0)" is refused below.
  EXPECT_EQ(cl->title, 0);
  EXPECT_EQ(cl->requests[0].output_path, "b.dts");
  EXPECT_TRUE(cl->requests[0].core &&
              cl->requests[1].core);  // options before requests hold for all
  EXPECT_TRUE(cl->requests[1].keep_dialnorm);
  EXPECT_EQ(cl->warnings.size(), 1u);

  // In order: no arguments, a request without an output, an option where the output should be, a
  // stray word, title zero, and one output path used twice.
  struct Bad {
    std::vector<std::string> args;
  } bad[] = {{{}},
             {{"a.m2ts", "2:"}},
             {{"a.m2ts", "2:", "-log=x.txt"}},
             {{"a.m2ts", "what"}},
             {{"a.m2ts", "0)"}},
             {{"a.m2ts", "2:", "x.ac3", "3:", "x.ac3"}}};
  for (const Bad& b : bad) {
    // Cleared each time, so a message found afterwards must come from this call.
    error.clear();
    EXPECT_FALSE(ParseCommandLine(b.args, &error)) << b.args.size();
    EXPECT_FALSE(error.empty());
  }
  // The extension is lower-cased and keeps its plus sign. The dot in the folder name must not
  // count, as the second path shows.
  EXPECT_EQ(OutputExtension("/a.b/x.THD+AC3"), "thd+ac3");
  EXPECT_EQ(OutputExtension("/a.b/noext"), "");
}

// One track for each planning case. The single chapter entry takes number 1, so tracks are
// requested as 2 to 8, and a new track should go at the end or the numbers used in the tests
// shift.
Title PlanTitle() {
  Title t;
  t.chapters_90k = {0};
  // The returned pointer is valid until the next push_back may move the vector, so it is used
  // within the same statement.
  auto add = [&](TrackKind kind, Codec codec, int av_id) {
    Track tr;
    tr.kind = kind;
    tr.codec = codec;
    tr.av_codec_id = av_id;
    t.tracks.push_back(tr);
    return &t.tracks.back();
  };
  add(TrackKind::kVideo, Codec::kH264, AV_CODEC_ID_H264);                                 // 2
  add(TrackKind::kAudio, Codec::kAc3, AV_CODEC_ID_AC3)->audio.dialnorm_db = -27;          // 3
  add(TrackKind::kAudio, Codec::kTrueHd, AV_CODEC_ID_TRUEHD)->audio.core.present = true;  // 4
  add(TrackKind::kAudio, Codec::kDtsHdMa, AV_CODEC_ID_DTS);                               // 5
  add(TrackKind::kAudio, Codec::kLpcm, AV_CODEC_ID_PCM_BLURAY);                           // 6
  add(TrackKind::kSubtitle, Codec::kPgs, AV_CODEC_ID_HDMV_PGS_SUBTITLE);                  // 7
  add(TrackKind::kVideo, Codec::kVc1, AV_CODEC_ID_VC1);                                   // 8
  return t;
}

TEST(Plan, ExtensionsAndOptionsChooseCopyPartOrRecode) {
  Title title = PlanTitle();
  // The extension picks the part and options may override it. Track 4 written to .ac3 copies its
  // embedded AC3, but with -640 the TrueHD part is recoded instead. Track 5 gives its core for
  // .dts and the whole stream for .dtshd, unless -core is set.
  struct Case {
    int track;
    const char* path;
    std::vector<std::string> options;
    Action action;
    AudioPart part;
  } cases[] = {
      {1, "c.txt", {}, Action::kChapters, AudioPart::kAll},
      {2, "v.h264", {}, Action::kVideoCopy, AudioPart::kAll},
      {8, "v.vc1", {}, Action::kVideoCopy, AudioPart::kAll},
      {3, "a.ac3", {"-keepDialnorm"}, Action::kAudioCopy, AudioPart::kAll},
      {3, "a.ac3", {"-448"}, Action::kAudioRecode, AudioPart::kAll},
      {4, "a.thd+ac3", {}, Action::kAudioCopy, AudioPart::kAll},
      {4, "a.ac3", {}, Action::kAudioCopy, AudioPart::kAc3Only},
      {4, "a.thd+ac3", {"-core"}, Action::kAudioCopy, AudioPart::kAc3Only},
      {4, "a.ac3", {"-640"}, Action::kAudioRecode, AudioPart::kTrueHdOnly},
      {4, "a.flac", {"-down16", "-down6"}, Action::kAudioRecode, AudioPart::kTrueHdOnly},
      {5, "a.dtshd", {}, Action::kAudioCopy, AudioPart::kAll},
      {5, "a.dtshd", {"-core"}, Action::kAudioCopy, AudioPart::kDtsCore},
      {5, "a.dts", {}, Action::kAudioCopy, AudioPart::kDtsCore},
      {5, "a.ac3", {}, Action::kAudioRecode, AudioPart::kAll},
      {6, "a.pcm", {}, Action::kAudioCopy, AudioPart::kLpcmSamples},
      {6, "a.flac", {}, Action::kAudioRecode, AudioPart::kAll},
      {7, "s.sup", {}, Action::kSup, AudioPart::kAll},
  };
  for (const Case& c : cases) {
    // Goes through the real command-line parser, so the option spellings are tested along with the
    // plan.
    std::vector<std::string> args{"src.m2ts", std::to_string(c.track) + ":", c.path};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::string error;
    auto cl = ParseCommandLine(args, &error);
    ASSERT_TRUE(cl) << error;
    std::vector<PlannedOutput> plans;
    ASSERT_TRUE(PlanOutputs(title, cl->requests, &plans, &error)) << c.path << ": " << error;
    EXPECT_EQ(plans[0].action, c.action) << c.track << " " << c.path;
    EXPECT_EQ(plans[0].part, c.part) << c.track << " " << c.path;
    bool keep = std::find(c.options.begin(), c.options.end(), "-keepDialnorm") != c.options.end();
    // Dialog normalisation is removed when AC3 is copied to an .ac3 file and -keepDialnorm is
    // absent. The .thd+ac3 output with -core copies AC3 too, yet expects no removal.
    bool ac3_copy = c.action == Action::kAudioCopy && std::string(c.path) == "a.ac3";
    EXPECT_EQ(plans[0].remove_dialnorm, ac3_copy && !keep) << c.track << " " << c.path;
  }
  std::string error;
  std::vector<PlannedOutput> plans;
  // When recoding, -keepDialnorm has to hand the source's value to the encoder, so -27 must turn
  // up in the recode settings.
  auto cl = ParseCommandLine({"s", "3:", "a.ac3", "-384", "-keepDialnorm"}, &error);
  ASSERT_TRUE(PlanOutputs(title, cl->requests, &plans, &error));
  EXPECT_EQ(plans[0].recode.ac3_bitrate_kbps, 384);
  EXPECT_EQ(plans[0].recode.dialnorm_db, -27);
}

TEST(Plan, RefusesMissingTracksAndMismatchedOutputs) {
  Title title = PlanTitle();
  // Track 9 is one past the last number of the title. The other rows name an existing item with an
  // extension that does not fit it, such as chapters to .h264.
  struct Case {
    int track;
    const char* path;
    const char* says;
  } cases[] = {
      {9, "x.h264", "has no track 9"},   {2, "x.vc1", "can't be written"},
      {1, "x.h264", "can't be written"}, {3, "x.dts", "can't be written"},
      {7, "x.srt", "can't be written"},  {2, "cap.txt", "can't be written"},
  };
  for (const Case& c : cases) {
    std::string error;
    auto cl = ParseCommandLine({"s", std::to_string(c.track) + ":", c.path}, &error);
    std::vector<PlannedOutput> plans;
    EXPECT_FALSE(PlanOutputs(title, cl->requests, &plans, &error)) << c.path;
    // Looks for a part of the message, so the rest of the wording may change.
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(FrameHeaders, Ac3AndDtsCoreFieldsAreRead) {
  // After the sync word and two CRC bytes, 0x24 selects 48 kHz and 640 kbps. 0xE1 holds channel
  // mode 7 (three front, two surround) in its top bits and the LFE flag in its lowest. The top
  // five bits of 0xD8 are 27, read as -27 dB. A 32 ms frame at 640 kbps is 2560 bytes.
  const uint8_t ac3[] = {0x0B, 0x77, 0x00, 0x00, 0x24, 0x40, 0xE1, 0xD8, 0, 0};
  Ac3Header h = ParseAc3Header(ac3, sizeof ac3);
  ASSERT_TRUE(h.ok);
  EXPECT_EQ(h.bitrate_kbps, 640);
  EXPECT_EQ(h.sample_rate, 48000);
  EXPECT_EQ(h.channels, 6);
  EXPECT_TRUE(h.lfe);
  EXPECT_EQ(h.dialnorm_db, -27);
  EXPECT_EQ(h.frame_size, 2560);
  // Four bytes end just before the rate byte, so the header must be refused.
  EXPECT_FALSE(ParseAc3Header(ac3, 4).ok);

  // Written field by field because DTS fields do not fall on byte borders. The expected 1509 kbps
  // agrees with the frame itself: 2013 bytes * 8 * 48000 / 512 samples is 1509750 bits per second.
  BitWriter w;
  w.Bits(0x7FFE8001, 32);
  w.Bits(1, 1);
  w.Bits(31, 5);
  w.Bits(0, 1);      // no CRC
  w.Bits(15, 7);     // 16 blocks of 32 samples
  w.Bits(2012, 14);  // frame size - 1
  w.Bits(9, 6);      // L C R SL SR
  w.Bits(13, 4);     // 48 kHz
  w.Bits(24, 5);
  w.Bits(0, 10);
  w.Bits(2, 2);  // LFE
  // Four fields the test does not check, eight bits together; they keep the source resolution in
  // its proper place.
  w.Bits(0, 1 + 1 + 4 + 2);
  w.Bits(6, 3);  // 24 bits
  w.Bits(0, 32);
  std::vector<uint8_t> dts = w.Finish();
  DtsCoreHeader d = ParseDtsCoreHeader(dts.data(), dts.size());
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.frame_size, 2013);
  EXPECT_EQ(d.bitrate_kbps, 1509);
  EXPECT_EQ(d.channels, 6);
  EXPECT_EQ(d.bits, 24);
  EXPECT_EQ(d.sample_rate, 48000);
}

// A minimal H.264 sequence parameter set. Profile 66 is used because higher profiles place extra
// chroma fields after the id. 19 and 14 are sizes minus one, so the picture is 20 macroblocks wide
// and 15 map units high.
std::vector<uint8_t> Sps(bool frame_mbs_only) {
  BitWriter w;
  w.Bits(0x67, 8);
  w.Bits(66, 8);
  w.Bits(0, 8);
  w.Bits(30, 8);
  w.Ue(0);  // sps id
  // Zero here means frame_num is 4 bits wide, and Slice writes exactly that many; change both
  // together.
  w.Ue(0);  // log2_max_frame_num - 4
  w.Ue(2);  // poc type
  w.Ue(1);  // refs
  w.Bits(0, 1);
  w.Ue(19);
  w.Ue(14);
  w.Bits(frame_mbs_only ? 1 : 0, 1);
  // The macroblock-adaptive flag exists in the stream only when frame_mbs_only is 0.
  if (!frame_mbs_only) w.Bits(0, 1);
  w.Bits(1, 1);
  return w.Finish();
}

// Builds the start of an IDR slice: first macroblock, slice type 7 (I), parameter set 0, then
// frame_num. interlaced must be the opposite of the frame_mbs_only given to Sps, because that
// decides whether the field flag is in the stream.
std::vector<uint8_t> Slice(uint32_t first_mb, bool interlaced, bool field) {
  BitWriter w;
  w.Bits(0x65, 8);
  w.Ue(first_mb);
  w.Ue(7);
  w.Ue(0);
  w.Bits(0, 4);  // frame_num
  if (interlaced) w.Bits(field ? 1 : 0, 1);
  w.Bits(0xAAAA, 16);  // slice data stand-in
  return w.Finish();
}

// Puts a four-byte start code before the unit. The bytes are copied as they are, without emulation
// prevention, so a unit must not contain a start code pattern itself.
void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& nal) {
  out.insert(out.end(), {0, 0, 0, 1});
  out.insert(out.end(), nal.begin(), nal.end());
}

TEST(FrameHeaders, Ac3CrcMatchesTheBitwiseDefinitionForAnyLengthAndStart) {
  // The plain definition to compare with: polynomial 0x8005, highest bit first, one bit at a time.
  auto bitwise = [](const uint8_t* d, size_t n, uint16_t crc) {
    for (size_t i = 0; i < n; ++i) {
      crc = static_cast<uint16_t>(crc ^ (d[i] << 8));
      for (int b = 0; b < 8; ++b)
        crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
  };
  uint8_t data[37];
  for (size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<uint8_t>(i * 151 + 7);
  // Length 0 must return the start value unchanged, and the odd lengths cover any leftover bytes
  // if the tested function works in larger steps.
  for (size_t n = 0; n <= sizeof data; ++n)
    for (uint16_t start : {uint16_t{0}, uint16_t{0xBEEF}})
      EXPECT_EQ(Ac3Crc(data, n, start), bitwise(data, n, start)) << n << " from " << start;
}

TEST(PictureCounter, CountsFramesOrFieldsAcrossAnyChunking) {
  // Progressive: each unit has its parameter set, a first slice and a second slice.
  std::vector<std::vector<uint8_t>> units;
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> u;
    Append(u, Sps(true));
    Append(u, Slice(0, false, false));
    // A first macroblock other than 0 continues the same picture, so this slice must not be
    // counted.
    Append(u, Slice(40, false, false));
    units.push_back(u);
  }
  // One byte at a time splits each start code and header at every possible point, 7 cuts at uneven
  // places, and 4096 passes a unit whole.
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}}) {
    PictureCounter c(VideoFormat::kH264);
    for (const auto& u : units) {
      c.BeginUnit();
      for (size_t pos = 0; pos < u.size(); pos += chunk)
        c.Feed(u.data() + pos, std::min(chunk, u.size() - pos));
    }
    c.Finish();
    EXPECT_EQ(c.Count(), 3) << chunk;
    EXPECT_FALSE(c.Fields());
  }
  // Interlaced: two field pictures in one unit, then one frame picture (two fields).
  PictureCounter c(VideoFormat::kH264);
  std::vector<uint8_t> u;
  Append(u, Sps(false));
  Append(u, Slice(0, true, true));
  Append(u, Slice(0, true, true));
  c.BeginUnit();
  c.Feed(u.data(), u.size());
  // The second unit brings no parameter set, so the counter must still know from the first that
  // the stream is interlaced.
  u.clear();
  Append(u, Slice(0, true, false));
  Append(u, Slice(12, true, false));
  c.BeginUnit();
  c.Feed(u.data(), u.size());
  c.Finish();
  EXPECT_TRUE(c.Fields());
  // Two field pictures count one each and the frame picture counts two, which makes four.
  EXPECT_EQ(c.Count(), 4);
}

// Keeps the start times and the joined payload for later comparison. Where one unit ends and the
// next begins is not recorded in the data.
class Recorder : public EsSink {
 public:
  void Begin(int64_t pts, int64_t, int64_t) override { pts_.push_back(pts); }
  void Data(const uint8_t* d, size_t n) override { data_.insert(data_.end(), d, d + n); }
  bool Finish() override { return true; }
  std::vector<int64_t> pts_;
  std::vector<uint8_t> data_;
};

// One PES in as many 192-byte packets as it needs (stuffed with an adaptation field).
std::vector<uint8_t> Packets(int pid, int64_t pts, const std::vector<uint8_t>& payload) {
  // A PES header with length 0, a PTS and no DTS. The 33-bit time is split into 3, 15 and 15 bits,
  // each group closed by a marker bit of 1. A pts of 900000 becomes 21 00 37 77 41 in hex.
  std::vector<uint8_t> pes = {0,
                              0,
                              1,
                              0xE0,
                              0,
                              0,
                              0x80,
                              0x80,
                              5,
                              static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0e)),
                              static_cast<uint8_t>(pts >> 22),
                              static_cast<uint8_t>(0x01 | ((pts >> 14) & 0xfe)),
                              static_cast<uint8_t>(pts >> 7),
                              static_cast<uint8_t>(0x01 | ((pts << 1) & 0xfe))};
  pes.insert(pes.end(), payload.begin(), payload.end());
  std::vector<uint8_t> out;
  size_t pos = 0;
  bool first = true;
  while (pos < pes.size()) {
    // 184 is what remains of 192 after the four leading bytes and the four-byte transport header.
    size_t take = std::min<size_t>(184, pes.size() - pos);
    // The sync byte stands at offset 4, after the leading bytes. 0x40 marks the packet in which
    // the PES starts, and 0x10 says that payload follows directly.
    uint8_t pkt[192] = {0,
                        0,
                        0,
                        0,
                        0x47,
                        static_cast<uint8_t>((first ? 0x40 : 0) | (pid >> 8)),
                        static_cast<uint8_t>(pid),
                        0x10};
    size_t start = 8;
    if (take < 184) {
      pkt[7] = 0x30;
      // One byte of the gap holds the length itself. Three payload bytes make a 17-byte PES: af is
      // 166, the data starts at 175 and ends exactly at 192. With take at 183, af is 0 and the
      // length byte alone fills the gap.
      size_t af = 184 - take - 1;
      pkt[8] = static_cast<uint8_t>(af);
      // The first byte of the field is its flags, all off; the rest is stuffing.
      for (size_t i = 0; i < af; ++i) pkt[9 + i] = i == 0 ? 0 : 0xff;
      start = 9 + af;
    }
    std::copy(pes.begin() + static_cast<long>(pos), pes.begin() + static_cast<long>(pos + take),
              pkt + start);
    out.insert(out.end(), pkt, pkt + 192);
    pos += take;
    first = false;
  }
  return out;
}

TEST(TsDemuxer, RoutesByPidWindowsAndRebasesTimes) {
  std::vector<uint8_t> payload(400);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> stream;
  auto add = [&](std::vector<uint8_t> p) { stream.insert(stream.end(), p.begin(), p.end()); };
  add(Packets(0x1100, 900000 - 2880, {1, 2, 3}));   // before the window: dropped
  add(Packets(0x1100, 900000, payload));            // spans three packets
  add(Packets(0x1200, 900000, {9, 9, 9}));          // not routed
  // The junk starts with a sync byte, so accepting the next 0x47 on its own would lock on to the
  // wrong place.
  stream.insert(stream.end(), {0x47, 0x00, 0x13});  // junk: resynchronise
  add(Packets(0x1100, 900000 + 2880, {4, 5}));
  add(Packets(0x1100, 900000 + 90000, {6}));  // at the window's end: dropped

  // Four packets is everything ahead of the junk: one from the first PES and three from the
  // second.
  EXPECT_EQ(TsDemuxer::DetectPacketSize(stream.data(), 192 * 4), 192);
  Recorder rec;
  TsDemuxer demux;
  demux.Route(0x1100, &rec, WindowRule::kStrict);
  // The window includes its start and excludes its end. The third argument is the time given to
  // the start, so 902880 becomes 902880 - 900000 + 45000 = 47880.
  demux.SetWindow(900000, 990000, 45000);
  size_t used = demux.Feed(stream.data(), stream.size());
  // The junk has to count as consumed too, or the caller would feed it again.
  EXPECT_EQ(used, stream.size());
  EXPECT_EQ(demux.sync_losses(), 1);
  ASSERT_EQ(rec.pts_.size(), 2u);
  EXPECT_EQ(rec.pts_[0], 45000);
  EXPECT_EQ(rec.pts_[1], 45000 + 2880);
  std::vector<uint8_t> expected = payload;
  expected.insert(expected.end(), {4, 5});
  EXPECT_EQ(rec.data_, expected);
}

TEST(MergeTracks, ProbedDetailsPlaylistLanguagesAndStereoEyes) {
  Track v, a, s;
  v.kind = TrackKind::kVideo, v.codec = Codec::kH264, v.pid = 0x1011;
  a.kind = TrackKind::kAudio, a.codec = Codec::kAc3, a.pid = 0x1100, a.language = "English";
  s.kind = TrackKind::kSubtitle, s.codec = Codec::kPgs, s.pid = 0x1200, s.language = "German";
  // v, a and s stand for the playlist's view, and pv, pm and pa for the probe's. pm is copied
  // before pv gets its height, so the dependent view starts without one.
  Track pv = v, pm = v, pa = a;
  pv.video.height = 1080;
  pm.codec = Codec::kMvc, pm.pid = 0x1012;
  // The probe knows the bitrate but not the language, so the merged track must take one value from
  // each side.
  pa.language.clear(), pa.audio.bitrate_kbps = 640;
  for (bool right : {false, true}) {
    auto out = MergeTracks({v, a, s}, {pv, pm, pa}, right);
    // The dependent view is in the probe alone and is placed right after its base view, which
    // makes four tracks from three.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].video.height, 1080);
    // The flag says that the base view is the right eye; the dependent view then gets the other
    // one.
    EXPECT_EQ(out[0].video.eye, right ? Eye::kRight : Eye::kLeft);
    EXPECT_EQ(out[1].codec, Codec::kMvc);
    EXPECT_EQ(out[1].video.eye, right ? Eye::kLeft : Eye::kRight);
    // FFmpeg reads no picture format from a dependent view: it shares the base view's.
    EXPECT_EQ(out[1].video.height, 1080);
    EXPECT_EQ(out[2].language, "English");
    EXPECT_EQ(out[2].audio.bitrate_kbps, 640);
    EXPECT_EQ(out[3].language, "German");  // not in the probe: kept from the playlist
  }
}

uint32_t Le32At(const std::vector<uint8_t>& h, size_t at) {
  // The top byte is widened first because shifting it by 24 as a signed int could reach the sign
  // bit.
  return h[at] | (h[at + 1] << 8) | (h[at + 2] << 16) | (uint32_t{h[at + 3]} << 24);
}

// The header readers size the data by: plain for 16-bit stereo, extensible with the mask and
// valid bits otherwise; sizes past 32 bits fall back to "to the end of the file".
TEST(WavHeader, PlainOrExtensibleWithSizesThatFitOrSayToTheEnd) {
  // riff is the header less 8, plus the data and any pad byte: 44 - 8 + 1000 = 1036, and for the
  // odd size 68 - 8 + 99 + 1 = 160. data_size stays 99, without the pad. In the last row 5 * 2^30
  // does not fit 32 bits, so both sizes become 0xFFFFFFFF.
  struct Case {
    WavFormat format;
    uint64_t data;
    size_t header;  // bytes
    uint32_t tag, riff, data_size, mask, valid;
  } cases[] = {
      {{2, 48000, 16, 16, 0x3}, 1000, 44, 1, 1036, 1000, 0, 0},
      {{1, 96000, 16, 16, 0x4}, 6, 44, 1, 42, 6, 0, 0},
      {{6, 48000, 24, 24, 0x60F}, 99, 68, 0xFFFE, 160, 99, 0x60F, 24},  // odd: a pad byte
      {{2, 48000, 24, 20, 0x3}, 600, 68, 0xFFFE, 660, 600, 0x3, 20},
      {{8, 48000, 16, 16, 0x63F}, 5ull << 30, 68, 0xFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0x63F, 16},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> h = WavHeader(c.format, c.data);
    ASSERT_EQ(h.size(), c.header);
    EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(h.begin() + 8, h.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32At(h, 4), c.riff);
    EXPECT_EQ(h[20] | (h[21] << 8), static_cast<int>(c.tag));
    // The block uses the container size, not the valid bits: six channels of 24 bits are 18 bytes,
    // and 48000 of them per second give 864000.
    const uint32_t block = static_cast<uint32_t>(c.format.channels * c.format.container_bits / 8);
    EXPECT_EQ(Le32At(h, 28), static_cast<uint32_t>(c.format.sample_rate) * block);
    EXPECT_EQ(h[32] | (h[33] << 8), static_cast<int>(block));
    // Both header forms end with the data tag and its size, so these are read from the end,
    // whatever the header's length.
    EXPECT_EQ(std::string(h.end() - 8, h.end() - 4), "data");
    EXPECT_EQ(Le32At(h, h.size() - 4), c.data_size);
    // Valid bits, mask and sub-format exist in the extensible form alone; a plain header of 44
    // bytes ends before offset 44.
    if (c.tag == 0xFFFE) {
      EXPECT_EQ(h[38] | (h[39] << 8), static_cast<int>(c.valid));
      EXPECT_EQ(Le32At(h, 40), c.mask);
      EXPECT_EQ(h[44], 1);  // PCM sub-format
    }
  }
}

}  // namespace
}  // namespace eac3to
