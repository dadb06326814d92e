/*
 * Finds out which eye the base view of a 3D title shows, and maps 3D modes to panel buttons and
 * back. DetectEyeOrder drives the first part: EyeOrderPlaylistPath names the file, its first 64
 * bytes are read, BaseViewOfPlaylistHead judges them, and both video rows get opposite labels. The
 * mode functions are plain mappings that share no state with it.
 */
#include "korvindel/source/eye_order.h"

#include <cstdio>

#include "korvindel/source/probes.h"
#include "korvindel/source/text_search.h"

namespace korvindel::source {

std::optional<std::string> EyeOrderPlaylistPath(std::string_view streamPath,
                                                const SourceInfo& source) {
  const std::size_t stream = RFindNoCase(streamPath, "/STREAM");
  if (stream == std::string_view::npos) return std::nullopt;
  return std::string(streamPath.substr(0, stream)) + "/PLAYLIST/" +
         source.Playlist(CurrentPlaylistRow(source)).playlistFile.str();
}

BaseView BaseViewOfPlaylistHead(const unsigned char* bytes, std::size_t size) {
  if (bytes == nullptr || size < 64) return BaseView::kUnknown;
  return (bytes[56] & 0x10) ? BaseView::kRightEye : BaseView::kLeftEye;
}

void DetectEyeOrder(const std::string& streamPath, SourceInfo& source) {
  const auto path = EyeOrderPlaylistPath(streamPath, source);
  if (!path) return;
  unsigned char head[64];
  // Stays 0 when the file cannot be opened. The size check in BaseViewOfPlaylistHead then answers
  // kUnknown before it looks at `head`, which is not initialised.
  std::size_t got = 0;
  if (std::FILE* f = std::fopen(path->c_str(), "rb")) {
    got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
  }
  switch (BaseViewOfPlaylistHead(head, got)) {
    case BaseView::kUnknown:
      return;
    case BaseView::kRightEye:
      source.video[0].eyeLabel = kRightEyeLabel;
      source.video[1].eyeLabel = kLeftEyeLabel;
      return;
    case BaseView::kLeftEye:
      source.video[0].eyeLabel = kLeftEyeLabel;
      source.video[1].eyeLabel = kRightEyeLabel;
      return;
  }
}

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

// Not an exact inverse of ButtonOfMode3D: mode 4 turns on kTopBottom, which gives back 3. kNone
// falls to 2D.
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
