// The per-job x264 options of the "Advanced Options" pop-up (tune, resize to 720p, crop, extra
// parameters), the rules for when resize and crop may be used, and the output name's case and
// suffix for the target medium and 3D mode.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "korvindel/planning/ring.h"
#include "korvindel/source/fixed_text.h"
#include "korvindel/source/source_info.h"

namespace korvindel::planning {

struct AdvancedOptions {
  int resize720 = 0;
  int crop = 0;  // picture height kept, or 0
  FixedText<16> tune{"film"};
  FixedText<128> extraParams;
};

// The state after ResetTargetFromSettings: resize off, crop 0, no parameters, tune "film".
AdvancedOptions ResetAdvancedOptions();

// The TUNE and CROP items of the pop-up.
Ring<std::string> TuneItems();
Ring<int> CropItems();

// The pop-up's controls as the user sees them when it opens.
struct AdvancedDialog {
  std::string tune;
  int resize = 0;
  std::string params;
  int crop = 0;
  bool cropEnabled = false;
  bool resizeEnabled = false;
};

// What opening the pop-up reads besides the options.
struct AdvancedContext {
  int medium = 0;        // MEDIA index
  int bitrateField = 0;  // BITRATE content
  bool videoUntouched = false;
};

AdvancedDialog OpenAdvancedOptions(const AdvancedOptions& options, const source::SourceInfo& source,
                                   const AdvancedContext& context);
// Apply: the pop-up's values become the options (a dimmed crop reads 0).
AdvancedOptions ApplyAdvancedOptions(const AdvancedDialog& dialog);

// The OUT text adapted to medium `medium` and 3D mode `mode3d`: the old suffix removed, the
// name upper-cased (title case for Matroska) and the new suffix appended. Nothing (and no
// planning pass after it) when the text has no folder separator.
std::optional<std::string> AdaptOutputName(std::string_view out, int medium, int mode3d);

// The case rules on their own, in the current locale's character set.
std::string UpperCaseName(std::string_view name);
std::string TitleCaseName(std::string_view name);

}  // namespace korvindel::planning
