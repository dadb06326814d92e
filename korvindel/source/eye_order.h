// Which view of a Blu-ray 3D title is the left eye, read from the title's playlist, and the
// choice of what to make of a 3D title (mode3d) as the 3D mode panel offers it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "korvindel/source/source_info.h"

namespace korvindel::source {

inline constexpr char kRightEyeLabel[] = "right  ";
inline constexpr char kLeftEyeLabel[] = "left  ";

// The playlist file of the analysed title: the stream path up to its last "/STREAM" (letter
// case ignored), "/PLAYLIST/" and the file of the current playlist row; nothing when the path
// has no "/STREAM".
std::optional<std::string> EyeOrderPlaylistPath(std::string_view streamPath,
                                                const SourceInfo& source);

enum class BaseView { kUnknown, kLeftEye, kRightEye };
// From the first bytes of a playlist file: bit 0x10 of byte 56, the flag after the
// application information's user-operation mask, marks the base view as the right eye.
// Unknown when fewer than 64 bytes are given.
BaseView BaseViewOfPlaylistHead(const unsigned char* bytes, std::size_t size);

// Sets the eye labels of video rows 0 and 1; leaves them empty when the playlist cannot be
// found or is shorter than 64 bytes.
void DetectEyeOrder(const std::string& streamPath, SourceInfo& source);

// The 3D modes of a source.
inline constexpr int kMode3D2D = 0;
inline constexpr int kMode3DSideBySide = 1;
inline constexpr int kMode3DTopBottom = 3;
inline constexpr int kMode3DMvc = 10;

enum class Mode3DButton { kNone, k2D, kSideBySide, kTopBottom, kMvc };
// The radio button that is on for a mode (the right-eye variants 2, 4, 11 count as their
// base mode); kNone for other values, which leave the buttons as they are.
Mode3DButton ButtonOfMode3D(int mode3d);
int Mode3DOfButton(Mode3DButton button);

// What accepting a mode does to the target section: MVC keeps both views on a "BD-25" disc;
// every other mode goes back to the settings' default medium.
struct Mode3DAcceptance {
  int mode3d = kMode3D2D;
  bool selectBd25 = false;
};
Mode3DAcceptance AcceptMode3D(int mode);
inline constexpr int kBd25MediaIndex = 3;

}  // namespace korvindel::source
