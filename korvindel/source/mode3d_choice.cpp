/*
 * Maps 3D mode numbers to the panel's buttons and back; the way back is narrower, so modes 2, 4
 * and 11 return as 1, 3 and 10.
 */
#include "korvindel/source/mode3d_choice.h"

namespace korvindel::source {

std::optional<Mode3dButton> ButtonFor3DMode(int mode3d) {
  switch (mode3d) {
    case 0:
      return Mode3dButton::k2D;
    case 1:
    case 2:
      return Mode3dButton::kSbs;
    case 3:
    case 4:
      return Mode3dButton::kTab;
    case 10:
    case 11:
      return Mode3dButton::kMvc;
    default:
      return std::nullopt;
  }
}

int ModeOfButton(Mode3dButton button) {
  switch (button) {
    case Mode3dButton::k2D:
      return 0;
    case Mode3dButton::kSbs:
      return 1;
    case Mode3dButton::kTab:
      return 3;
    case Mode3dButton::kMvc:
      return 10;
  }
  // Reached only by a value outside the four enumerators.
  return 0;
}

}  // namespace korvindel::source
