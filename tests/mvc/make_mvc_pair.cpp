// Makes a real MVC pair for tests: two raw NV12 views are encoded as one stereo stream by the
// software runtime (through the SDK dispatcher), then split the way a disc's extraction
// delivers them: PREFIX.avc.h264 (base view) and PREFIX.mvc.h264 (dependent view).
//
//   make_mvc_pair LEFT.nv12 RIGHT.nv12 WIDTH HEIGHT FPS_NUM FPS_DEN KBPS PREFIX [--inter-view]
//   make_mvc_pair --split COMBINED PREFIX
//
// PREFIX.3d.h264 is the combined stream, PREFIX.right.h264 the dependent view rewritten as
// plain AVC. --split makes the same three of a combined stream (Velkan's output) without
// encoding. --inter-view declares inter-view references in the dependent view's subset SPS, which
// is what real discs do and what the runtime refuses to decode.
#include <mfx/mfxvideo.h>
// After the structures it extends.
#include <mfx/mfxmvc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mfxsw/h264_syntax.h"
#include "tests/support/test_support.h"
#include "velkan/stereo_encoder.h"

namespace {

namespace ts = korvindel::test_support;

int Fail(const char* what) {
  std::fprintf(stderr, "make_mvc_pair: %s\n", what);
  return 1;
}

// Base view: everything but the dependent units (from a type 24 delimiter up to the next
// access unit delimiter). Dependent view: those units.
void Split(const std::vector<uint8_t>& combined, bool inter_view, std::vector<uint8_t>* avc,
           std::vector<uint8_t>* mvc) {
  const uint8_t start[4] = {0, 0, 0, 1};
  bool dependent = false;
  for (const mfxsw::NalUnit& n : mfxsw::SplitNalUnits(combined.data(), combined.size())) {
    if (n.type == 9) dependent = false;
    if (n.type == 24) dependent = true;
    std::vector<uint8_t>* out = dependent ? mvc : avc;
    const uint8_t* nal = combined.data() + n.start;
    const size_t size = n.end - n.start;
    out->insert(out->end(), start, start + 4);
    if (n.type == 15 && inter_view) {
      auto sps = mfxsw::SubsetSpsToSps(nal, size);
      auto crafted = sps ? mfxsw::SpsToSubsetSps(sps->data(), sps->size(), 1) : std::nullopt;
      if (crafted) {
        out->insert(out->end(), crafted->begin(), crafted->end());
        continue;
      }
    }
    out->insert(out->end(), nal, nal + size);
  }
}

// PREFIX.avc.h264, PREFIX.mvc.h264 and PREFIX.right.h264 of a combined stream.
void WriteViews(const std::vector<uint8_t>& combined, bool inter_view, const std::string& prefix) {
  std::vector<uint8_t> avc, mvc;
  Split(combined, inter_view, &avc, &mvc);
  ts::WriteBytes(prefix + ".avc.h264", avc);
  ts::WriteBytes(prefix + ".mvc.h264", mvc);
  // The dependent view as a plain AVC stream, for tools that know no MVC (benchmark peers).
  std::vector<uint8_t> right;
  for (const mfxsw::NalUnit& n : mfxsw::SplitNalUnits(mvc.data(), mvc.size())) {
    const uint8_t* nal = mvc.data() + n.start;
    const size_t size = n.end - n.start;
    right.insert(right.end(), {0, 0, 0, 1});
    if (n.type == 24) {
      right.insert(right.end(), {9, 0xF0});
    } else if (n.type == 15) {
      if (auto sps = mfxsw::SubsetSpsToSps(nal, size))
        right.insert(right.end(), sps->begin(), sps->end());
    } else if (n.type == 20 && size > 4) {
      right.push_back(static_cast<uint8_t>((nal[0] & 0x60) | ((nal[1] & 0x40) ? 1 : 5)));
      right.insert(right.end(), nal + 4, nal + size);
    } else {
      right.insert(right.end(), nal, nal + size);
    }
  }
  ts::WriteBytes(prefix + ".right.h264", right);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--split") == 0) {
    const std::vector<uint8_t> combined = ts::ReadBytes(argv[2]);
    if (combined.empty()) return Fail("cannot read the combined stream");
    WriteViews(combined, false, argv[3]);
    return 0;
  }
  if (argc < 9) return Fail("usage: LEFT RIGHT WIDTH HEIGHT FPS_NUM FPS_DEN KBPS PREFIX");
  const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
  const bool inter_view = argc > 9 && std::strcmp(argv[9], "--inter-view") == 0;
  std::FILE* views[2] = {std::fopen(argv[1], "rb"), std::fopen(argv[2], "rb")};
  if (views[0] == nullptr || views[1] == nullptr) return Fail("cannot open the views");

  mfxVersion version{};
  version.Major = 1;
  version.Minor = 7;
  mfxSession session = nullptr;
  if (MFXInit(MFX_IMPL_SOFTWARE, &version, &session) != MFX_ERR_NONE)
    return Fail("no software runtime");
  mfxFrameInfo fi{};
  fi.FourCC = MFX_FOURCC_NV12;
  fi.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
  fi.Width = static_cast<mfxU16>((width + 15) & ~15);
  fi.Height = static_cast<mfxU16>((height + 15) & ~15);
  fi.CropW = static_cast<mfxU16>(width);
  fi.CropH = static_cast<mfxU16>(height);
  fi.FrameRateExtN = static_cast<mfxU32>(std::atoi(argv[5]));
  fi.FrameRateExtD = static_cast<mfxU32>(std::atoi(argv[6]));
  fi.AspectRatioW = fi.AspectRatioH = 1;
  fi.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
  velkan::EncoderSettings settings;
  settings.target_kbps = std::atoi(argv[7]);
  settings.target_usage = 7;
  velkan::EncodeParameters p;
  velkan::BuildEncodeParameters(fi, settings, &p);
  if (MFXVideoENCODE_Init(session, &p.params) != MFX_ERR_NONE) return Fail("encoder init");

  // The encoder keeps the surfaces it works on locked, so pictures go into free ones.
  mfxFrameAllocRequest request{};
  if (MFXVideoENCODE_QueryIOSurf(session, &p.params, &request) != MFX_ERR_NONE)
    return Fail("encoder surfaces");
  const size_t frame_bytes = size_t(width) * height * 3 / 2;
  std::vector<std::vector<uint8_t>> pictures(request.NumFrameSuggested,
                                             std::vector<uint8_t>(frame_bytes));
  std::vector<mfxFrameSurface1> surfaces(pictures.size());
  for (size_t k = 0; k < surfaces.size(); ++k) {
    surfaces[k] = {};
    surfaces[k].Info = fi;
    surfaces[k].Data.Y = pictures[k].data();
    surfaces[k].Data.UV = pictures[k].data() + size_t(width) * height;
    surfaces[k].Data.Pitch = static_cast<mfxU16>(width);
  }
  std::vector<uint8_t> out_buffer(8 << 20);
  mfxBitstream bs{};
  bs.Data = out_buffer.data();
  bs.MaxLength = static_cast<mfxU32>(out_buffer.size());
  std::vector<uint8_t> combined;
  bool more = true;
  for (int view = 0;; view ^= 1) {
    mfxFrameSurface1* in = nullptr;
    auto free = std::find_if(surfaces.begin(), surfaces.end(),
                             [](const mfxFrameSurface1& s) { return s.Data.Locked == 0; });
    if (free == surfaces.end()) return Fail("no free surface");
    if (more && std::fread(free->Data.Y, 1, frame_bytes, views[view]) == frame_bytes) {
      free->Info.FrameId.ViewId = static_cast<mfxU16>(view);
      in = &*free;
    } else {
      more = false;
    }
    mfxSyncPoint sync = nullptr;
    mfxStatus st = MFXVideoENCODE_EncodeFrameAsync(session, nullptr, in, &bs, &sync);
    if (st == MFX_ERR_NOT_ENOUGH_BUFFER) return Fail("output buffer too small");
    if (st == MFX_ERR_NONE) {
      combined.insert(combined.end(), bs.Data + bs.DataOffset,
                      bs.Data + bs.DataOffset + bs.DataLength);
      bs.DataLength = 0;
      bs.DataOffset = 0;
    } else if (st == MFX_ERR_MORE_DATA) {
      if (!more) break;
    } else {
      return Fail("encode error");
    }
  }
  MFXVideoENCODE_Close(session);
  MFXClose(session);

  const std::string prefix = argv[8];
  ts::WriteBytes(prefix + ".3d.h264", combined);
  WriteViews(combined, inter_view, prefix);
  return 0;
}
