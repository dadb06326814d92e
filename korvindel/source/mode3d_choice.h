// What to make of a Blu-ray 3D title (mode3d) as the 3D mode panel offers it: which radio
// button stands for a mode, the mode of a button, and what Apply does to the target section.
#pragma once

#include <optional>
#include <string_view>

namespace korvindel::source {

inline constexpr int kMode3D2D = 0;
inline constexpr int kMode3DSideBySide = 1;
inline constexpr int kMode3DTopBottom = 3;
inline constexpr int kMode3DMvc = 10;

enum class Mode3DButton { kNone, k2D, kSideBySide, kTopBottom, kMvc };
// The radio button that is on for a mode (the right-eye variants 2, 4, 11 count as their
// base mode); kNone for other values, which leave the buttons as they are.
Mode3DButton ButtonOfMode3D(int mode3d);
int Mode3DOfButton(Mode3DButton button);
// The command line's names of the buttons: "2d", "sbs", "tab", "mvc" (letter case ignored).
std::optional<Mode3DButton> Mode3DButtonOfName(std::string_view name);

// Apply: MVC keeps both views on a "BD-25" disc (MEDIA item 3); every other mode goes back to
// the settings' default medium.
struct Mode3DAcceptance {
  int mode3d = kMode3D2D;
  bool selectBd25 = false;
};
Mode3DAcceptance AcceptMode3D(int mode);
inline constexpr int kBd25MediaIndex = 3;

}  // namespace korvindel::source
