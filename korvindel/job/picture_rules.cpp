// The builder's pure rules for the chapter text and the picture: values in, values out.
#include <cstdio>
#include <string>
#include <string_view>

#include "korvindel/job/job_builder.h"

namespace korvindel::job {

std::string ChaptersForRecord(std::string_view text) {
  // Text of up to three characters passes through unchanged, without the line-break handling
  // below.
  if (text.size() <= 3) return std::string(text);
  std::string joined;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR directly before LF is skipped so that the pair gives one separator: "a\r\nb\r\n"
    // becomes "a;b;" and then "a;b" once the last semicolon is dropped.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    joined += (text[i] == '\n' || text[i] == '\r') ? ';' : text[i];
  }
  if (!joined.empty() && joined.back() == ';') joined.pop_back();
  return joined;
}

// Picks the x264 filter option and the output size. The Matroska branch returns without setting a
// width or height.
PictureRules PictureRulesOf(int medium, int w, int h, bool resize720, int crop) {
  PictureRules rules;
  char filter[96];
  if (medium == static_cast<int>(TargetMedium::Mkv)) {
    // Matroska keeps the source size; cropping is offered for it alone.
    const int band = (1080 - crop) / 2;
    if (w == 1920 && resize720 && crop == 0) {
      rules.videoFilter = " --vf \"resize:1280,,,fittobox=width\"";
    } else if (crop != 0 && !resize720) {
      // A crop of 800 lines leaves a band of (1080 - 800) / 2 = 140, cut from both top and bottom.
      std::snprintf(filter, sizeof filter, " --vf \"crop:0,%d,0,%d\"", band, band);
      rules.videoFilter = filter;
    } else if (crop != 0 && resize720) {
      std::snprintf(filter, sizeof filter, " --vf \"crop:0,%d,0,%d/resize:1280,,,fittobox=width\"",
                    band, band);
      rules.videoFilter = filter;
    }
    return rules;
  }
  if (w == 1280) {
    if (h < 720) rules.videoFilter = " --vf \"pad:,,,,,720\"";
    rules.width = w;
    rules.height = 720;
  } else if (w == 1440 || w == 1920) {
    if (h < 1080) {
      // Padding comes before the resize, so a 1920x800 picture is first filled up to 1080 lines
      // and keeps its proportions at 1280x720.
      rules.videoFilter =
          resize720 ? " --vf \"pad:,,,,,1080/resize:1280,720\"" : " --vf \"pad:,,,,,1080\"";
    } else if (resize720) {
      rules.videoFilter = " --vf \"resize:1280,720\"";
    }
    rules.width = resize720 ? 1280 : w;
    rules.height = resize720 ? 720 : 1080;
  } else {
    // Widths other than 1280, 1440, 1920 and 720 are marked unusual, and the size is passed on as
    // it came.
    rules.unusualSize = w != 720;
    rules.width = w;
    rules.height = h;
  }
  return rules;
}

}  // namespace korvindel::job
