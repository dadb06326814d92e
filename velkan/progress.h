// Velkan's progress line and console title: pure text, from the counts and the elapsed time.
#pragma once

#include <cstdint>
#include <string>

namespace velkan {

struct ProgressText {
  std::string line;   // ends in "\r": the next line overwrites it
  std::string title;  // the same without the line end
};

// encoded: frames the encoder has put out; frames: the frame count argument.
ProgressText FormatProgress(uint32_t encoded, uint32_t frames, uint32_t elapsed_ms);

// "\x1b]0;TITLE\x07": how a console program names its window here.
std::string TitleEscape(const std::string& title);

}  // namespace velkan
