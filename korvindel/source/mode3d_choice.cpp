#include "korvindel/source/mode3d_choice.h"

namespace korvindel::source {

Mode3DButton ButtonOfMode3D(int mode3d) {
  switch (mode3d) {
    case 0:
      return Mode3DButton::k2D;
    case 1:
    case 2:
      return Mode3DButton::kSideBySide;
    case 3:
    case 4:
      return Mode3DButton::kTopBottom;
    case 10:
    case 11:
      return Mode3DButton::kMvc;
    default:
      return Mode3DButton::kNone;
  }
}

int Mode3DOfButton(Mode3DButton button) {
  switch (button) {
    case Mode3DButton::kSideBySide:
      return kMode3DSideBySide;
    case Mode3DButton::kTopBottom:
      return kMode3DTopBottom;
    case Mode3DButton::kMvc:
      return kMode3DMvc;
    case Mode3DButton::k2D:
    case Mode3DButton::kNone:
      break;
  }
  return kMode3D2D;
}

Mode3DAcceptance AcceptMode3D(int mode) {
  return Mode3DAcceptance{mode, mode == kMode3DMvc};
}

}  // namespace korvindel::source
