// Decodes an MVC pair through the decode core (dispatcher and software runtime) and prints the
// number of frames of each view; the timed half of bench_mvc.sh's decode comparison.
//   mvc_decode_run BASE.avc.h264 DEPENDENT.mvc.h264
#include <cstdio>

#include "mvccore/mvc_decode_core.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: mvc_decode_run BASE DEPENDENT\n");
    return 2;
  }
  try {
    mvccore::MvcDecodeCore core(nullptr, "");
    core.Open(argv[1], argv[2]);
    core.InitSession(1, 7);
    core.ParseHeader();
    core.InitDecoder();
    unsigned frames[2] = {0, 0};
    while (mfxFrameSurface1* s = core.DecodeNextFrame()) ++frames[s->Info.FrameId.ViewId & 1];
    std::printf("base %u dependent %u\n", frames[0], frames[1]);
  } catch (const mvccore::FatalError& e) {
    std::fprintf(stderr, "mvc_decode_run: %s\n", e.what());
    return 1;
  }
  return 0;
}
