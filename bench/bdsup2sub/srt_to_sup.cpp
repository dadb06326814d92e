// Renders an .srt file into a 1920x1080 .sup with the tsMuxeR stand-in's text subtitle path:
// the benchmark's input, captions as an anti-aliased renderer draws them.
//   srt_to_sup IN.srt OUT.sup
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/tsmuxer/elementary_stream.h"
#include "tools/tsmuxer/text_subtitles.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: srt_to_sup IN.srt OUT.sup\n");
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string srt((std::istreambuf_iterator<char>(in)), {});
  try {
    auto source = korvindel::tsmuxer::RenderTextSubtitles(
        korvindel::tsmuxer::ParseSrt(srt), korvindel::tsmuxer::TextStyle{}, srt.size());
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    uint8_t buffer[1 << 16];
    for (size_t n; (n = source->Read(buffer, sizeof buffer)) > 0;)
      out.write(reinterpret_cast<const char*>(buffer), static_cast<std::streamsize>(n));
    return out ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "srt_to_sup: %s\n", e.what());
    return 1;
  }
}
