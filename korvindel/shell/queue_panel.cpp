/*
 * Shows the job queue and the running job on the main panel, and turns the panel's buttons and
 * pop-up menu into queue calls. Each row of the job tree, top line or detail, carries its queue
 * slot as value, so a selection leads back to a job through SelectedSlot(). Queue changes come in
 * through the hooks set in the constructor; pipeline events drive the title, bar, status text and
 * taskbar. StepStart() and Show() share taskbarState_ to know whether a step's first value has
 * arrived.
 */
#include "korvindel/shell/queue_panel.h"

#include "korvindel/job/job_queue.h"
#include "korvindel/job/queue_view_text.h"
#include "platform/desktop.h"
#include "ui/toolkit.h"

namespace korvindel::shell {

using namespace korvindel::ui;
using namespace korvindel::job;

int StatusTextLeft(PipelineStep step) {
  switch (step) {
    case PipelineStep::kExtraction:
      return 325;
    case PipelineStep::kSubtitleFilter:
      return 300;
    case PipelineStep::kSubtitleResize:
      return 250;
    case PipelineStep::kMvcEncode:
      return 185;
    case PipelineStep::kX264:
      return 170;
    case PipelineStep::kMux:
      return 325;
  }
  return 0;
}

QueuePanel::QueuePanel(ui::Toolkit& ui, int panel, JobQueue& queue, platform::Desktop& desktop)
    : ui_(ui),
      panel_(panel),
      queue_(queue),
      desktop_(desktop),
      gui_thread_(std::this_thread::get_id()) {
  auto& hooks = queue_.hooks();
  // The redraw goes through Gui(), so it may be asked for on a thread other than the GUI's.
  hooks.redraw = [this] { Gui([this] { RedrawQueue(); }); };
  hooks.updateButtons = [this] { UpdateQueueButtons(); };
  hooks.selectItem = [this](int slot) {
    // The slot is looked up by item value because row indexes shift with detail lines and empty
    // slots; a slot without a row leaves the selection alone.
    int index = ui_.FindItemByValue(panel_, PANEL_COLA2, slot);
    if (index >= 0) ui_.SetCtrlIndex(panel_, PANEL_COLA2, index);
  };
}

QueuePanel::~QueuePanel() {
  // Work the worker posted refers to this object: run it now rather than after we are gone.
  if (std::this_thread::get_id() == gui_thread_) ui_.DrainPosted();
  // The queue is only referenced here and would go on calling the lambdas, which hold a pointer to
  // this panel.
  auto& hooks = queue_.hooks();
  hooks.redraw = nullptr;
  hooks.updateButtons = nullptr;
  hooks.selectItem = nullptr;
}

// Called from another thread this returns before fn has run, so callers capture their arguments by
// value instead of by reference.
void QueuePanel::Gui(std::function<void()> fn) {
  if (std::this_thread::get_id() == gui_thread_)
    fn();
  else
    ui_.Post(std::move(fn));
}

void QueuePanel::JobPicked(int) {
  Gui([this] {
    ResetStatus();
    ui_.SetTimerEnabled(panel_, PANEL_TIMER, true);
    ui_.SetLabel(panel_, PANEL_GO, "__Stop Jobs");
    // ResetStatus() has just set the taskbar to NoProgress, so Normal has to follow it.
    desktop_.SetTaskbarState(platform::TaskbarState::Normal);
    SetBar(0);
  });
}

void QueuePanel::StepStarted(PipelineStep step, JobState, const std::string& title) {
  Gui([this, step, title] { StepStart(title, StatusTextLeft(step)); });
}

void QueuePanel::StatusText(PipelineStep step, const std::string& text) {
  Gui([this, step, text] {
    if (text.empty())
      ClearStatusText();
    else
      SetStatusText(text, StatusTextLeft(step));
  });
}

// The suffix is added to the label already on the bar, once per second pass: "A" with
// second_passes 1 becomes "A (2nd pass)...". Without a progress value the bar and status text stay
// as they are.
void QueuePanel::ToolProgress(const std::optional<Progress>& progress, int second_passes) {
  for (int i = 0; i < second_passes; ++i)
    ui_.SetLabel(panel_, PANEL_BARRA, ui_.GetLabel(panel_, PANEL_BARRA) + " (2nd pass)...");
  if (progress) Show(*progress);
}

void QueuePanel::JobEnded(int, JobState state) {
  if (state == JobState::Finished)
    Gui([this] { ShowDone(); });
  else if (state == JobState::Failed)
    Gui([this] { ResetStatus(); });
}

void QueuePanel::QueueIdle(QueueRest how) {
  Gui([this, how] {
    ui_.SetTimerEnabled(panel_, PANEL_TIMER, false);
    ui_.SetLabel(panel_, PANEL_GO, "__Start Jobs");
    // A stop wipes the display, while any other rest clears just the taskbar, so that the "Done!"
    // left by ShowDone() stays readable.
    if (how == QueueRest::kStopped)
      ResetStatus();
    else
      desktop_.SetTaskbarState(platform::TaskbarState::NoProgress);
  });
}

// Gives -1 when nothing is selected, when the index lies outside the list or when the item's value
// is not an int; callers treat a negative slot as no job.
int QueuePanel::SelectedSlot() const {
  int index = ui_.GetCtrlIndex(panel_, PANEL_COLA2);
  if (index < 0 || index >= ui_.ItemCount(panel_, PANEL_COLA2)) return -1;
  Value v = ui_.ItemValue(panel_, PANEL_COLA2, index);
  return std::holds_alternative<int>(v) ? std::get<int>(v) : -1;
}

void QueuePanel::RedrawQueue() {
  // Read before ClearItems(), which would take the selection with it; the slot, unlike the row
  // index, can still be looked up after the rebuild.
  const int selected = SelectedSlot();
  ui_.ClearItems(panel_, PANEL_COLA2);
  bool anyCompleted = false, anyRunning = false, anyQueued = false;
  for (int slot = 0; slot < kQueueSlots; ++slot) {
    const JobRecord& record = queue_.slot(slot);
    // The state is loaded once so that the empty check and the three flags judge the same value
    // even if it changes during the loop.
    JobState state = record.LoadState();
    if (state == JobState::Empty) continue;
    anyCompleted |= IsCompletedState(state);
    anyRunning |= IsRunningState(state);
    anyQueued |= IsQueuedState(state);
    QueueViewItem item;
    {
      // The mutex covers just the building of the item; the toolkit calls below run after it is
      // released.
      std::lock_guard<std::mutex> record_lock(queue_.record_mutex());
      item = BuildQueueViewItem(slot, record);
    }
    int top = ui_.InsertItem(panel_, PANEL_COLA2, -1, item.topLine, slot);
    if (item.colour != LineColour::Default)
      ui_.SetItemColor(panel_, PANEL_COLA2, top, static_cast<int>(ColourRgb(item.colour)));
    for (const auto& line : item.details) ui_.InsertItem(panel_, PANEL_COLA2, -1, line, slot, top);
    ui_.SetItemCollapsed(panel_, PANEL_COLA2, top, true);
  }
  if (ui_.ItemCount(panel_, PANEL_COLA2) > 0) {
    // A job that has left its slot is no longer found: with slot 3 selected and then emptied, the
    // lookup gives -1 and the first row is selected.
    int index = selected >= 0 ? ui_.FindItemByValue(panel_, PANEL_COLA2, selected) : -1;
    ui_.SetCtrlIndex(panel_, PANEL_COLA2, index >= 0 ? index : 0);
  }
  ui_.SetDimmed(panel_, PANEL_CLEAR, !anyCompleted);
  ui_.SetDimmed(panel_, PANEL_CANCELAR, !anyRunning);
  // The same button starts and stops the queue, so it stays usable while a job runs even if none
  // is waiting.
  ui_.SetDimmed(panel_, PANEL_GO, !(anyQueued || anyRunning));
  UpdateQueueButtons();
}

void QueuePanel::UpdateQueueButtons() {
  int slot = SelectedSlot();
  if (ui_.ItemCount(panel_, PANEL_COLA2) == 0 || slot < 0) {
    ui_.SetDimmed(panel_, PANEL_DELETE, true);
    ui_.SetDimmed(panel_, PANEL_UP, true);
    ui_.SetDimmed(panel_, PANEL_DOWN, true);
    return;
  }
  ui_.SetDimmed(panel_, PANEL_DELETE, !queue_.CanDelete(slot));
  ui_.SetDimmed(panel_, PANEL_UP, !queue_.CanMoveUp(slot));
  ui_.SetDimmed(panel_, PANEL_DOWN, !queue_.CanMoveDown(slot));
}

void QueuePanel::PressQueueButton(int control) {
  // Clearing needs no selected job and is therefore handled before the selection check.
  if (control == PANEL_CLEAR) {
    queue_.ClearCompleted();
    return;
  }
  const int slot = SelectedSlot();
  if (ui_.ItemCount(panel_, PANEL_COLA2) == 0 || slot < 0) return;
  if (control == PANEL_DELETE)
    queue_.DeleteJob(slot, AskFirst::Yes);
  else if (control == PANEL_UP)
    queue_.MoveJobUp(slot);
  else if (control == PANEL_DOWN)
    queue_.MoveJobDown(slot);
}

void QueuePanel::ShowQueueMenu() {
  int slot = SelectedSlot();
  if (ui_.ItemCount(panel_, PANEL_COLA2) == 0 || slot < 0) return;
  JobState state = queue_.StateOf(slot);
  int bar = ui_.LoadMenuBar(0, MENUL);
  if (bar == 0) return;
  const bool finished = state == JobState::Finished;
  ui_.SetMenuDimmed(bar, MENUL_POPUP_DEL, !queue_.CanDelete(slot));
  ui_.SetMenuDimmed(bar, MENUL_POPUP_REMOVE, !finished);
  ui_.SetMenuDimmed(bar, MENUL_POPUP_OPEN, !finished);
  ui_.SetMenuDimmed(bar, MENUL_POPUP_ERROR, state != JobState::Failed);
  ui_.SetMenuDimmed(bar, MENUL_POPUP_UP, !queue_.CanMoveUp(slot));
  ui_.SetMenuDimmed(bar, MENUL_POPUP_DOWN, !queue_.CanMoveDown(slot));
  ui_.SetMenuDimmed(bar, MENUL_POPUP_OPENS, false);
  int chosen = ui_.RunPopupMenu(bar, MENUL_POPUP, panel_);
  // Asked before DiscardMenuBar(), while bar is still valid; an entry reported as chosen though
  // dimmed is ignored below.
  bool dimmed = chosen != 0 && ui_.MenuDimmed(bar, chosen);
  ui_.DiscardMenuBar(bar);
  if (chosen == 0 || dimmed) return;
  switch (chosen) {
    case MENUL_POPUP_UP:
      queue_.MoveJobUp(slot);
      break;
    case MENUL_POPUP_DOWN:
      queue_.MoveJobDown(slot);
      break;
    case MENUL_POPUP_DEL:
      // The menu deletes without asking, whereas the button in PressQueueButton() passes
      // AskFirst::Yes.
      queue_.DeleteJob(slot, AskFirst::No);
      break;
    case MENUL_POPUP_REMOVE:
      if (onRemoveAndDeleteSource) onRemoveAndDeleteSource(slot);
      break;
    case MENUL_POPUP_OPENS:
      if (onOpenSourceFolder) onOpenSourceFolder(slot);
      break;
    case MENUL_POPUP_OPEN:
      if (onOpenOutputFolder) onOpenOutputFolder(slot);
      break;
    case MENUL_POPUP_ERROR:
      if (onViewErrorLog) onViewErrorLog(slot);
      break;
    default:
      break;
  }
}

// taskbarState_ is true from StepStart() until the first value, so the switch from Indeterminate
// to Normal happens once per step. The taskbar gets the value on a scale of 1000: 250 is a
// quarter.
void QueuePanel::Show(const Progress& progress) {
  ui_.SetCtrlVal(panel_, PANEL_ESTAT, progress.text);
  ui_.SetCtrlVal(panel_, PANEL_BARRA, progress.value);
  if (taskbarState_) desktop_.SetTaskbarState(platform::TaskbarState::Normal);
  desktop_.SetTaskbarProgress(progress.value, 1000);
  taskbarState_ = false;
}

void QueuePanel::ResetStatus() {
  ui_.SetCtrlVal(panel_, PANEL_BARRA, 0);
  ui_.SetLabel(panel_, PANEL_BARRA, "Idle");
  ui_.SetCtrlVal(panel_, PANEL_ESTAT, std::string());
  desktop_.SetTaskbarState(platform::TaskbarState::NoProgress);
  taskbarState_ = false;
}

void QueuePanel::StepStart(const std::string& title, int status_left) {
  if (!title.empty()) ui_.SetLabel(panel_, PANEL_BARRA, title);
  ui_.SetCtrlVal(panel_, PANEL_BARRA, 0);
  status_left_ = status_left;
  desktop_.SetTaskbarState(platform::TaskbarState::Indeterminate);
  taskbarState_ = true;
}

// The position is only stored for status_left(); no control is moved here.
void QueuePanel::SetStatusText(const std::string& text, int left) {
  status_left_ = left;
  ui_.SetCtrlVal(panel_, PANEL_ESTAT, text);
}

void QueuePanel::ClearStatusText() {
  ui_.SetCtrlVal(panel_, PANEL_ESTAT, std::string());
}

void QueuePanel::ShowDone() {
  ui_.SetCtrlVal(panel_, PANEL_ESTAT, std::string());
  ui_.SetCtrlVal(panel_, PANEL_BARRA, 1000);
  ui_.SetLabel(panel_, PANEL_BARRA, "Done!");
}

void QueuePanel::SetBar(int value) {
  ui_.SetCtrlVal(panel_, PANEL_BARRA, value);
}

}  // namespace korvindel::shell
