// Feeds arbitrary bytes to the parsers that read untrusted media: playlist sub-paths, frame
// headers, picture counting, the transport-stream demuxer and the audio/PGS writers.
#include <cstddef>
#include <cstdint>

#include "tools/eac3to/es_headers.h"
#include "tools/eac3to/es_writers.h"
#include "tools/eac3to/mpls_subpaths.h"
#include "tools/eac3to/picture_counter.h"
#include "tools/eac3to/ts_demux.h"
#include "tools/eac3to/wav_writer.h"
#include "tools/es/ac3.h"
#include "tools/es/dts.h"

namespace {

// Ends a filter chain: it accepts whatever the filter passes on and reports success.
class NullFile : public eac3to::EsSink {
 public:
  void Begin(int64_t, int64_t, int64_t) override {}
  void Data(const uint8_t*, size_t) override {}
  bool Finish() override { return true; }
};

// Runs a PictureCounter behind the sink interface: Begin opens a unit, Data feeds it, and Finish
// closes the counter before the count is read.
class CountingSink : public eac3to::EsSink {
 public:
  explicit CountingSink(eac3to::VideoFormat f) : counter_(f) {}
  void Begin(int64_t, int64_t, int64_t) override { counter_.BeginUnit(); }
  void Data(const uint8_t* d, size_t n) override { counter_.Feed(d, n); }
  bool Finish() override {
    counter_.Finish();
    return counter_.Count() >= 0;
  }

 private:
  eac3to::PictureCounter counter_;
};

}  // namespace

// Runs the same bytes through the header readers, then the demuxer with its sinks, then two sinks
// directly. The direct runs reach the frame code without needing valid transport packets around
// the data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace eac3to;
  DependentViewClips(data, size);
  korvindel::es::ParseAc3Header(data, size);
  korvindel::es::ParseDtsCoreHeader(data, size);
  korvindel::es::DtsHdSubstreamSize(data, size);

  // The sinks are declared before the demuxer, which is given pointers to them, so they outlive
  // it.
  CountingSink h264(VideoFormat::kH264), mvc(VideoFormat::kMvc), mpeg2(VideoFormat::kMpeg2),
      vc1(VideoFormat::kVc1);
  NullFile sink;
  AudioPartFilter core(AudioPart::kDtsCore, &sink), ac3(AudioPart::kAc3Only, &sink);
  OutputFile none;  // never opened: writes are dropped
  WavWriter lpcm(&none);
  SupWriter sup(&none);
  TsDemuxer demux;
  demux.Route(0x1011, &h264, WindowRule::kEndOnly);
  demux.Route(0x1012, &mvc, WindowRule::kNone);
  demux.Route(0x1013, &mpeg2, WindowRule::kNone);
  demux.Route(0x1014, &vc1, WindowRule::kNone);
  demux.Route(0x1100, &core, WindowRule::kStrict);
  demux.Route(0x1101, &ac3, WindowRule::kStrict);
  demux.Route(0x1102, &lpcm, WindowRule::kStrict);
  demux.Route(0x1200, &sup, WindowRule::kStrict);
  // In 90 kHz ticks this is the span from 600 s to 620 s.
  demux.SetWindow(54000000, 55800000, 0);
  int packet = TsDemuxer::DetectPacketSize(data, size);
  // Any detection result other than 188 falls back to 192, so the demuxer still runs on input with
  // no recognisable packets.
  demux.set_packet_size(packet == 188 ? 188 : 192);
  if (size > 0) demux.Feed(data, size);
  // Runs for empty input too, which covers finishing a sink that has received no data.
  for (EsSink* s :
       std::initializer_list<EsSink*>{&h264, &mvc, &mpeg2, &vc1, &core, &ac3, &lpcm, &sup})
    s->Finish();
  // The raw bytes as one AC3 stream whose frames get their dialog normalisation removed.
  NullFile after;
  DialnormRemover dialnorm(&after);
  dialnorm.Begin(0, 0, 0);
  if (size > 0) dialnorm.Data(data, size);
  dialnorm.Finish();
  // And as one video elementary stream.
  CountingSink direct(VideoFormat::kH264);
  direct.Begin(0, 0, 0);
  if (size > 0) direct.Data(data, size);
  direct.Finish();
  return 0;
}
