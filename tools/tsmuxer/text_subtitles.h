// UTF-8 text subtitles (.srt) rendered with libass into PGS captions, produced one caption at a
// time as a .sup byte stream so memory stays small for any length of film.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/tsmuxer/elementary_stream.h"

namespace korvindel::tsmuxer {

struct TextCue {
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  std::string text;  // lines joined with '\n', markup as in the file
};

// Parses SRT text (BOM and CR LF tolerated); cues with a bad time line are skipped; throws
// MuxError when nothing parses.
std::vector<TextCue> ParseSrt(const std::string& text);

struct TextStyle {
  std::string font_name = "Arial";
  int font_size = 65;
  uint32_t color_argb = 0xFFFFFFFF;
  int bottom_offset = 24;
  int border = 5;
  int align = 2;  // 1 left, 2 center, 3 right
  int video_width = 1920;
  int video_height = 1080;
};

// The .sup bytes of the rendered captions; throws MuxError when libass cannot start.
std::unique_ptr<ByteSource> RenderTextSubtitles(std::vector<TextCue> cues, const TextStyle& style,
                                                uint64_t file_size);

}  // namespace korvindel::tsmuxer
