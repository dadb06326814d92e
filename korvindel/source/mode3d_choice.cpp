#include "korvindel/source/mode3d_choice.h"

#include <string>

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

std::optional<Mode3DButton> Mode3DButtonOfName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "2d") return Mode3DButton::k2D;
  if (lower == "sbs") return Mode3DButton::kSideBySide;
  if (lower == "tab") return Mode3DButton::kTopBottom;
  if (lower == "mvc") return Mode3DButton::kMvc;
  return std::nullopt;
}

Mode3DAcceptance AcceptMode3D(int mode) {
  return Mode3DAcceptance{mode, mode == kMode3DMvc};
}

}  // namespace korvindel::source
