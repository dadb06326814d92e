// The scan window (PAN_SCAN) over the session's bitrate scan: SCAN opens it and starts the
// reading thread, a one-second timer refreshes its rows, status line and progress, Cancel Scan
// stops the reading, Close also discards the window. The end of the reading is posted to the
// GUI thread, which takes the counts into the source and refreshes the main panel.
#pragma once

#include <functional>

#include "korvindel/session/source_scan.h"

namespace korvindel::ui {
class Toolkit;
}
namespace korvindel::session {
class Session;
}

namespace korvindel::shell {

class ScanPanel {
 public:
  // refreshMain(act): runs act between reading the main panel's controls into the session and
  // showing the session's state again (the target panel's one user act).
  ScanPanel(ui::Toolkit& toolkit, session::Session& session,
            std::function<void(const std::function<void()>&)> refreshMain);
  ScanPanel(const ScanPanel&) = delete;
  ScanPanel& operator=(const ScanPanel&) = delete;

  void SetMainPanel(int panel) { main_ = panel; }
  // CallScanBitrates, CallCancelScan and CallCloseScan.
  void RegisterCallbacks();

  void StartScan();
  // RefreshScanWindow, once a second while the scan reads.
  void Refresh();
  void Cancel();
  void Close();

  // The open scan window, 0 when none.
  int panel() const { return panel_; }
  session::SourceScan& scan() { return scan_; }

 private:
  // On the GUI thread after the reading of scan number `generation` ended.
  void Finished(int generation);
  void ShowLive(const session::ScanLive& live);

  ui::Toolkit& tk_;
  session::Session& session_;
  std::function<void(const std::function<void()>&)> refresh_main_;
  session::SourceScan scan_;
  int main_ = 0;
  int panel_ = 0;
  int timer_ = 0;
  int generation_ = 0;
};

}  // namespace korvindel::shell
