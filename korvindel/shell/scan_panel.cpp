/*
 * Runs one bitrate scan at a time from a window: StartScan() starts the reading, opens the window
 * and adds a timer, Refresh() shows the counts on each tick, and Finished() ends the scan on the
 * GUI thread. Cancel() and Close() merely ask the reading to stop; the rest of the ending still
 * goes through Finished(). The generation number ties each posted end to its own scan, so that a
 * late one cannot end its successor.
 */
#include "korvindel/shell/scan_panel.h"

#include <chrono>

#include "korvindel/scanner/scan_window_text.h"
#include "korvindel/session/session.h"
#include "ui/panel_ids.h"
#include "ui/toolkit.h"

namespace korvindel::shell {

using ui::Event;

ScanPanel::ScanPanel(ui::Toolkit& toolkit, session::Session& session,
                     std::function<void(const std::function<void()>&)> refreshMain)
    : tk_(toolkit), session_(session), refresh_main_(std::move(refreshMain)), scan_(session) {}

void ScanPanel::RegisterCallbacks() {
  auto on_commit = [this](const char* name, void (ScanPanel::*act)()) {
    tk_.RegisterCallback(name, [this, act](int, int, Event e, const ui::EventData&) {
      if (e == Event::kCommit) (this->*act)();
    });
  };
  on_commit("CallScanBitrates", &ScanPanel::StartScan);
  on_commit("CallCancelScan", &ScanPanel::Cancel);
  on_commit("CallCloseScan", &ScanPanel::Close);
}

void ScanPanel::StartScan() {
  if (main_ == 0) return;
  // The window is modal, but a closed one's thread may still be finishing its block: end that
  // scan here (waiting for its thread) before the new one resets the counters.
  if (scan_.active()) {
    scan_.RequestStop();
    Finished(generation_);
  }
  // An end posted by an earlier scan still carries the old number: if scan 1 was replaced, its
  // message arrives with 1 while generation_ is 2, and Finished() drops it.
  const int generation = ++generation_;
  ui::Toolkit* tk = &tk_;
  const session::ScanStart start = scan_.Start(
      [this, tk, generation] { tk->Post([this, generation] { Finished(generation); }); });
  if (!start.started) {
    tk_.popups().Message("ERROR", start.errorText);
    return;
  }
  panel_ = tk_.LoadPanel(main_, ui::PAN_SCAN);
  if (panel_ != 0) {
    const session::ScanLive live = scan_.Refresh();
    tk_.SetMaximum(panel_, ui::PAN_SCAN_NUM, live.totalPackets);
    const source::SourceInfo& s = session_.source();
    // The ids are gathered in the order video, audio, subtitle, because the loop below pairs them
    // with the rows by position; each count is also capped by its kMax limit.
    std::vector<int> ids;
    for (int i = 0; i < s.videoCount && i < source::kMaxVideo; ++i)
      ids.push_back(s.video[i].streamId);
    for (int i = 0; i < s.audioCount && i < source::kMaxAudio; ++i)
      ids.push_back(s.audio[i].streamId);
    for (int i = 0; i < s.subtitleCount && i < source::kMaxSubtitle; ++i)
      ids.push_back(s.subtitle[i].streamId);
    const std::vector<std::string> rows = scan_.StartRows();
    for (std::size_t i = 0; i < rows.size() && i < ids.size(); ++i)
      tk_.InsertItem(panel_, ui::PAN_SCAN_LIST, -1, rows[i], ids[i]);
    tk_.InstallPopup(panel_);
  }
  // Added even when the window could not be loaded; Refresh() then still refreshes the scan but
  // draws nothing.
  timer_ = tk_.AddTimer(std::chrono::milliseconds(1000), [this] { Refresh(); });
}

void ScanPanel::ShowLive(const session::ScanLive& live) {
  if (panel_ == 0) return;
  for (std::size_t i = 0; i < live.rows.size(); ++i) {
    const int index = static_cast<int>(i);
    if (index >= tk_.ItemCount(panel_, ui::PAN_SCAN_LIST)) break;
    // The item's own value is passed back in, so the stream id stored by StartScan() survives the
    // new text.
    tk_.ReplaceItem(panel_, ui::PAN_SCAN_LIST, index, live.rows[i],
                    tk_.ItemValue(panel_, ui::PAN_SCAN_LIST, index));
  }
}

void ScanPanel::Refresh() {
  // After Finished the timer is gone; until then a tick shows the counts as they stand.
  if (!scan_.active()) return;
  const session::ScanLive live = scan_.Refresh();
  if (panel_ == 0) return;
  tk_.SetCtrlVal(panel_, ui::PAN_SCAN_CAD, live.status);
  tk_.SetCtrlVal(panel_, ui::PAN_SCAN_NUM, static_cast<double>(live.scannedPackets));
  ShowLive(live);
}

void ScanPanel::Cancel() {
  scan_.RequestStop();
}

void ScanPanel::Close() {
  scan_.RequestStop();
  if (panel_ != 0) tk_.DiscardPanel(panel_);
  // With panel_ at 0, later ticks and Finished() skip the window, while the main panel is still
  // refreshed at the end.
  panel_ = 0;
  if (main_ != 0) tk_.SetActiveCtrl(main_, ui::PANEL_ADD);
}

void ScanPanel::Finished(int generation) {
  if (generation != generation_ || !scan_.active()) return;
  if (timer_ != 0) tk_.RemoveTimer(timer_);
  timer_ = 0;
  // Filled inside the callback and read after it, which relies on refresh_main_ running its
  // argument before it returns.
  session::ScanEnd end;
  // The counts go into the source between reading the main panel's controls and showing it
  // again; the lists keep their selection, only their texts change.
  refresh_main_([this, &end] {
    end = scan_.Finish();
    // A failed end skips AfterScan() and the new list texts; its message follows once the main
    // panel has been refreshed.
    if (!end.errorText.empty()) return;
    session_.AfterScan();
    const source::SourceView& view = session_.view();
    const std::pair<int, const std::vector<std::string>*> lists[] = {
        {ui::PANEL_S_VIDEO, &view.lines.video},
        {ui::PANEL_S_AUDIO, &view.lines.audio},
        {ui::PANEL_S_SUB, &view.lines.subtitle}};
    for (const auto& [control, lines] : lists) {
      for (std::size_t i = 0; i < lines->size(); ++i) {
        const int index = static_cast<int>(i);
        if (index < tk_.ItemCount(main_, control))
          tk_.SetItemLabel(main_, control, index, (*lines)[i]);
      }
    }
  });
  if (panel_ != 0) {
    // The rows keep their last live values; the status line and the progress empty.
    ShowLive(scan_.Refresh());
    tk_.SetCtrlVal(panel_, ui::PAN_SCAN_CAD, std::string());
    tk_.SetCtrlVal(panel_, ui::PAN_SCAN_NUM, 0.0);
  }
  if (!end.errorText.empty()) {
    tk_.popups().Message("ERROR", end.errorText);
    return;
  }
  // A note and a sync fault can both be reported for one scan; the latter needs the window to be
  // still open.
  if (!end.noteText.empty()) tk_.popups().Message("WARNING", end.noteText);
  if (end.syncFault && panel_ != 0)
    tk_.popups().Message(scanner::kSyncFaultTitle, scanner::kSyncFaultText);
}

}  // namespace korvindel::shell
