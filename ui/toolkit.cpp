/*
 * Holds the user interface as plain data (panels, controls, menu bars, timers) and tells observers
 * about changes, so that a front end can mirror it. Callers name things by integer handles and
 * ids; a setter looks up its target, changes the model and then notifies, while a failed lookup
 * does nothing or gives a neutral result. Events travel the other way: the Fire methods find the
 * callback registered under the target's stored name and call it. RunUntil drives the loop,
 * running posted work first and due timers next. Other threads hand work in through Post, whose
 * queue is guarded by posted_mutex_.
 */
#include "ui/toolkit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace korvindel::ui {
namespace {

// For these kinds the control's value is that of the selected item; c->value is not consulted by
// SetCtrlVal or GetCtrlVal.
bool IsItemKind(ControlKind kind) {
  return kind == ControlKind::kRing || kind == ControlKind::kListBox || kind == ControlKind::kTree;
}

// Values of the same type compare directly. Int 3 equals double 3.0, but a text does not equal a
// number, so "3" and 3 differ.
bool ValuesEqual(const Value& a, const Value& b) {
  if (a.index() == b.index()) return a == b;
  // A ring of doubles compared with an int, or the reverse, compares numerically.
  auto number = [](const Value& v, double* out) {
    if (const int* i = std::get_if<int>(&v)) return *out = *i, true;
    if (const double* d = std::get_if<double>(&v)) return *out = *d, true;
    return false;
  };
  double x = 0, y = 0;
  return number(a, &x) && number(b, &y) && x == y;
}

// A double is cut towards zero, so 2.7 gives 2. A text is read up to the first character that does
// not fit: "12 mm" gives 12 and "abc" gives 0.
int ToInt(const Value& v) {
  if (const int* i = std::get_if<int>(&v)) return *i;
  if (const double* d = std::get_if<double>(&v)) return static_cast<int>(*d);
  return std::atoi(std::get<std::string>(v).c_str());
}

double ToDouble(const Value& v) {
  if (const int* i = std::get_if<int>(&v)) return *i;
  if (const double* d = std::get_if<double>(&v)) return *d;
  return std::atof(std::get<std::string>(v).c_str());
}

std::string ToText(const Value& v) {
  if (const std::string* s = std::get_if<std::string>(&v)) return *s;
  if (const int* i = std::get_if<int>(&v)) return std::to_string(*i);
  char buffer[64];
  // Fifteen significant digits keep 0.1 as "0.1" rather than showing its binary rounding; 2.0
  // becomes "2".
  std::snprintf(buffer, sizeof buffer, "%.15g", std::get<double>(v));
  return buffer;
}

// Keeps the stored value's type: a numeric control stays numeric when a text is written.
Value Coerce(const Value& current, const Value& incoming) {
  if (current.index() == incoming.index()) return incoming;
  if (std::holds_alternative<std::string>(current)) return ToText(incoming);
  if (std::holds_alternative<int>(current)) return ToInt(incoming);
  return ToDouble(incoming);
}

}  // namespace

// popups_ points at the scripted service from the start, so popups() has something to return
// before SetPopups is called.
Toolkit::Toolkit() : default_popups_(std::make_unique<ScriptedPopups>()) {
  popups_ = default_popups_.get();
}

Toolkit::~Toolkit() = default;

// The shared instance is built on the first call, and the language makes that construction happen
// once even if threads race for it.
Toolkit& Ui() {
  static Toolkit toolkit;
  return toolkit;
}

// ---------------------------------------------------------------- callbacks

void Toolkit::RegisterCallback(const std::string& name, Callback fn) {
  callbacks_[name] = std::move(fn);
}

bool Toolkit::HasCallback(const std::string& name) const {
  return callbacks_.count(name) != 0;
}

// Returns a copy, so the function being run survives even if it registers a replacement for its
// own name. An empty or unknown name gives an empty Callback, which the Fire methods test for.
Callback Toolkit::BoundCallback(const std::string& name) const {
  if (name.empty()) return {};
  auto found = callbacks_.find(name);
  return found == callbacks_.end() ? Callback{} : found->second;
}

// ---------------------------------------------------------------- panels

int Toolkit::LoadPanel(int parent, int resource) {
  const PanelDecl* decl = FindPanelDecl(resource);
  if (decl == nullptr) return 0;
  Panel panel;
  panel.handle = next_handle_++;
  panel.resource = resource;
  panel.parent = parent;
  panel.constant = decl->constant;
  panel.title = decl->title;
  panel.callback_name = decl->callback;
  for (const ControlDecl& cd : decl->controls) {
    Control c;
    c.id = cd.id;
    c.constant = cd.constant;
    c.kind = cd.kind;
    c.label = cd.label;
    c.callback_name = cd.callback;
    c.dimmed = cd.dimmed;
    c.visible = !cd.hidden;
    c.value = cd.initial;
    for (const ItemDecl& item : cd.items) c.items.push_back({item.label, item.value});
    // A control declared with items starts with the first one selected.
    if (!c.items.empty()) c.index = 0;
    c.rows = cd.table_rows;
    c.columns = cd.table_columns;
    c.row_labels = cd.row_labels;
    // CellAt indexes this array by rows and columns, so its size must stay in step with both.
    c.cells.resize(static_cast<size_t>(c.rows * c.columns));
    c.interval_s = cd.timer_interval_s;
    c.timer_enabled = cd.timer_enabled;
    panel.controls.push_back(std::move(c));
  }
  // The handle is copied because panel is moved from on the next line. Observers are called after
  // the insertion so that they can look the new panel up.
  const int handle = panel.handle;
  panels_.emplace(handle, std::move(panel));
  for (ModelObserver* o : observers_) o->PanelLoaded(handle);
  return handle;
}

void Toolkit::DiscardPanel(int panel) {
  auto found = panels_.find(panel);
  if (found == panels_.end()) return;
  // Child panels go with their parent, as do the menu bars attached to them.
  std::vector<int> children;
  // Handles are gathered first because each recursive call erases from panels_, which must not
  // happen while this loop walks it.
  for (const auto& [handle, p] : panels_) {
    if (p.parent == panel) children.push_back(handle);
  }
  for (int child : children) DiscardPanel(child);
  // Observers hear of the children before the parent, and each panel is still in the model while
  // its own notice goes out.
  for (ModelObserver* o : observers_) o->PanelDiscarded(panel);
  if (found->second.menubar != 0) menubars_.erase(found->second.menubar);
  panels_.erase(panel);
}

void Toolkit::DisplayPanel(int panel) {
  Panel* p = FindPanel(panel);
  if (p == nullptr) return;
  p->visible = true;
  for (ModelObserver* o : observers_) o->PanelShown(panel);
}

void Toolkit::HidePanel(int panel) {
  Panel* p = FindPanel(panel);
  if (p == nullptr) return;
  p->visible = false;
  // Clearing popup makes a later DisplayPanel show it as an ordinary panel.
  p->popup = false;
  for (ModelObserver* o : observers_) o->PanelHidden(panel);
}

// Both flags are set before the notice, so an observer handling PanelShown can tell a pop-up from
// an ordinary panel.
void Toolkit::InstallPopup(int panel) {
  Panel* p = FindPanel(panel);
  if (p == nullptr) return;
  p->popup = true;
  p->visible = true;
  for (ModelObserver* o : observers_) o->PanelShown(panel);
}

// The panel is only hidden; it stays loaded until DiscardPanel.
void Toolkit::RemovePopup(int panel) {
  HidePanel(panel);
}

bool Toolkit::IsLoaded(int panel) const {
  return panels_.count(panel) != 0;
}

// The pointer refers into the model and must not be kept past a call that can discard the panel,
// which includes running a callback.
Panel* Toolkit::FindPanel(int panel) {
  auto found = panels_.find(panel);
  return found == panels_.end() ? nullptr : &found->second;
}

const Panel* Toolkit::FindPanel(int panel) const {
  auto found = panels_.find(panel);
  return found == panels_.end() ? nullptr : &found->second;
}

// Returns 0 if the resource is not loaded. The last match wins, so this is the newest panel only
// while panels_ iterates in rising handle order.
int Toolkit::FindLoadedPanel(int resource) const {
  int newest = 0;
  for (const auto& [handle, p] : panels_) {
    if (p.resource == resource) newest = handle;
  }
  return newest;
}

std::vector<int> Toolkit::LoadedPanels() const {
  std::vector<int> handles;
  for (const auto& entry : panels_) handles.push_back(entry.first);
  return handles;
}

void Toolkit::SetPanelTitle(int panel, const std::string& title) {
  Panel* p = FindPanel(panel);
  if (p == nullptr) return;
  p->title = title;
  for (ModelObserver* o : observers_) o->PanelTitleChanged(panel);
}

std::string Toolkit::PanelTitle(int panel) const {
  const Panel* p = FindPanel(panel);
  return p == nullptr ? std::string() : p->title;
}

void Toolkit::SetPanelShowState(int panel, int state) {
  if (Panel* p = FindPanel(panel)) p->show_state = state;
}

int Toolkit::PanelShowState(int panel) const {
  const Panel* p = FindPanel(panel);
  return p == nullptr ? 0 : p->show_state;
}

// Control ids are unique only within a panel, hence the pair. If a panel held an id twice, the
// first control would be found.
Control* Toolkit::Find(int panel, int control) {
  Panel* p = FindPanel(panel);
  if (p == nullptr) return nullptr;
  for (Control& c : p->controls) {
    if (c.id == control) return &c;
  }
  return nullptr;
}

const Control* Toolkit::Find(int panel, int control) const {
  // Casting const away is acceptable here because the other overload only searches and changes
  // nothing.
  return const_cast<Toolkit*>(this)->Find(panel, control);
}

// The loop walks observers_ itself, so an observer must not add or remove observers from inside
// the call.
void Toolkit::Notify(int panel, int control, Change what) {
  for (ModelObserver* o : observers_) o->ControlChanged(panel, control, what);
}

// ---------------------------------------------------------------- values

void Toolkit::SetCtrlVal(int panel, int control, const Value& value) {
  Control* c = Find(panel, control);
  if (c == nullptr) return;
  if (IsItemKind(c->kind)) {
    for (size_t i = 0; i < c->items.size(); ++i) {
      if (ValuesEqual(c->items[i].value, value)) {
        c->index = static_cast<int>(i);
        Notify(panel, control, Change::kIndex);
        return;
      }
    }
    return;  // no item with that value: the selection stays
  }
  c->value = Coerce(c->value, value);
  Notify(panel, control, Change::kValue);
}

// Gives int 0 for a missing control, or for an item control with nothing selected. A caller that
// must tell this from a real 0 should check GetCtrlIndex.
Value Toolkit::GetCtrlVal(int panel, int control) const {
  const Control* c = Find(panel, control);
  if (c == nullptr) return 0;
  if (IsItemKind(c->kind)) {
    if (c->index < 0 || c->index >= static_cast<int>(c->items.size())) return 0;
    return c->items[static_cast<size_t>(c->index)].value;
  }
  return c->value;
}

int Toolkit::GetInt(int panel, int control) const {
  return ToInt(GetCtrlVal(panel, control));
}

double Toolkit::GetDouble(int panel, int control) const {
  return ToDouble(GetCtrlVal(panel, control));
}

std::string Toolkit::GetString(int panel, int control) const {
  return ToText(GetCtrlVal(panel, control));
}

void Toolkit::SetCtrlIndex(int panel, int control, int index) {
  Control* c = Find(panel, control);
  // -1 is accepted and clears the selection. An index outside the list is ignored, so the old
  // selection stays.
  if (c == nullptr || index < -1 || index >= static_cast<int>(c->items.size())) return;
  c->index = index;
  Notify(panel, control, Change::kIndex);
}

int Toolkit::GetCtrlIndex(int panel, int control) const {
  const Control* c = Find(panel, control);
  return c == nullptr ? -1 : c->index;
}

void Toolkit::AppendText(int panel, int control, const std::string& text) {
  Control* c = Find(panel, control);
  if (c == nullptr) return;
  // The result is stored as text without Coerce: a control holding int 5 holds "5 V" after " V" is
  // appended, and stays a text from then on.
  c->value = ToText(c->value) + text;
  Notify(panel, control, Change::kValue);
}

// ---------------------------------------------------------------- attributes

void Toolkit::SetLabel(int panel, int control, const std::string& label) {
  Control* c = Find(panel, control);
  if (c == nullptr) return;
  // The new state is in place before Notify, since observers receive only the ids and the kind of
  // change and have to read the value back.
  c->label = label;
  Notify(panel, control, Change::kLabel);
}

std::string Toolkit::GetLabel(int panel, int control) const {
  const Control* c = Find(panel, control);
  return c == nullptr ? std::string() : c->label;
}

void Toolkit::SetDimmed(int panel, int control, bool dimmed) {
  Control* c = Find(panel, control);
  if (c == nullptr) return;
  c->dimmed = dimmed;
  Notify(panel, control, Change::kDimmed);
}

bool Toolkit::IsDimmed(int panel, int control) const {
  const Control* c = Find(panel, control);
  return c != nullptr && c->dimmed;
}

void Toolkit::SetVisible(int panel, int control, bool visible) {
  Control* c = Find(panel, control);
  if (c == nullptr) return;
  c->visible = visible;
  Notify(panel, control, Change::kVisible);
}

bool Toolkit::IsVisible(int panel, int control) const {
  const Control* c = Find(panel, control);
  return c != nullptr && c->visible;
}

void Toolkit::SetTextColor(int panel, int control, int rgb) {
  Control* c = Find(panel, control);
  if (c == nullptr) return;
  c->text_color = rgb;
  Notify(panel, control, Change::kTextColor);
}

int Toolkit::GetTextColor(int panel, int control) const {
  const Control* c = Find(panel, control);
  return c == nullptr ? kDefaultColor : c->text_color;
}

void Toolkit::SetMaximum(int panel, int control, double maximum) {
  Control* c = Find(panel, control);
  if (c == nullptr) return;
  // Only the limit is stored; the current value is not clamped to it.
  c->maximum = maximum;
  Notify(panel, control, Change::kMaximum);
}

void Toolkit::SetActiveCtrl(int panel, int control) {
  Panel* p = FindPanel(panel);
  // The control must exist on this panel, so that active_control does not name a stranger.
  if (p == nullptr || Find(panel, control) == nullptr) return;
  p->active_control = control;
  Notify(panel, control, Change::kFocus);
}

int Toolkit::GetActiveCtrl(int panel) const {
  const Panel* p = FindPanel(panel);
  return p == nullptr ? 0 : p->active_control;
}

// ---------------------------------------------------------------- items

int Toolkit::InsertItem(int panel, int control, int index, const std::string& label,
                        const Value& value, int parent) {
  Control* c = Find(panel, control);
  if (c == nullptr) return -1;
  const int count = static_cast<int>(c->items.size());
  if (index < 0 || index > count) index = count;
  Item item{label, value, parent, kDefaultColor, false};
  // A parent has to stand before its child. One at or after the insertion point is refused, and
  // the item goes to the top level.
  if (parent >= index) parent = -1;
  item.parent = parent;
  c->items.insert(c->items.begin() + index, std::move(item));
  // Parents after the insertion point moved one down.
  for (int i = index + 1; i <= count; ++i) {
    Item& moved = c->items[static_cast<size_t>(i)];
    if (moved.parent >= index) ++moved.parent;
  }
  // The selection follows its item: with item 2 selected, inserting at 0 makes it 3.
  if (c->index >= index && count > 0) ++c->index;
  if (c->index < 0) c->index = 0;  // as the toolkit does, the first item becomes selected
  Notify(panel, control, Change::kItems);
  return index;
}

void Toolkit::ReplaceItem(int panel, int control, int index, const std::string& label,
                          const Value& value) {
  Control* c = Find(panel, control);
  if (c == nullptr || index < 0 || index >= static_cast<int>(c->items.size())) return;
  c->items[static_cast<size_t>(index)].label = label;
  c->items[static_cast<size_t>(index)].value = value;
  Notify(panel, control, Change::kItems);
}

// Removes count items from index on; a negative or too large count means up to the end. Parent
// links and the selection are then corrected. Deleting 2 items at 1 turns parent 4 into 2, while
// children of the deleted items 1 and 2 move to the top level instead of being deleted with them.
void Toolkit::DeleteItems(int panel, int control, int index, int count) {
  Control* c = Find(panel, control);
  if (c == nullptr) return;
  const int size = static_cast<int>(c->items.size());
  if (index < 0 || index >= size) return;
  if (count < 0 || index + count > size) count = size - index;
  c->items.erase(c->items.begin() + index, c->items.begin() + index + count);
  for (Item& item : c->items) {
    if (item.parent >= index + count) {
      item.parent -= count;
    } else if (item.parent >= index) {
      item.parent = -1;
    }
  }
  const int left = static_cast<int>(c->items.size());
  if (c->index >= index + count) {
    c->index -= count;
  } else if (c->index >= index) {
    // If the selected item went, the one now at index takes over, or the last one if the tail was
    // cut: deleting 3 and 4 out of 5 items selects 2. An empty list has -1.
    c->index = left == 0 ? -1 : std::min(index, left - 1);
  }
  Notify(panel, control, Change::kItems);
}

void Toolkit::ClearItems(int panel, int control) {
  // On a list that is already empty, DeleteItems returns early and no notice is sent.
  DeleteItems(panel, control, 0, -1);
}

int Toolkit::ItemCount(int panel, int control) const {
  const Control* c = Find(panel, control);
  return c == nullptr ? 0 : static_cast<int>(c->items.size());
}

namespace {
// One template serves const and non-const controls, so the item pointer is const exactly when the
// control is. Null controls and indices out of range give null, which spares the callers their own
// checks.
template <typename C>
auto* ItemAt(C* c, int index) {
  using ItemPtr = decltype(&c->items[0]);
  if (c == nullptr || index < 0 || index >= static_cast<int>(c->items.size())) {
    // The cast is needed because a deduced return type must be the same in every return statement,
    // and a bare nullptr has a type of its own.
    return static_cast<ItemPtr>(nullptr);
  }
  return &c->items[static_cast<size_t>(index)];
}
}  // namespace

std::string Toolkit::ItemLabel(int panel, int control, int index) const {
  const Item* item = ItemAt(Find(panel, control), index);
  return item == nullptr ? std::string() : item->label;
}

Value Toolkit::ItemValue(int panel, int control, int index) const {
  const Item* item = ItemAt(Find(panel, control), index);
  return item == nullptr ? Value(0) : item->value;
}

void Toolkit::SetItemValue(int panel, int control, int index, const Value& value) {
  Item* item = ItemAt(Find(panel, control), index);
  if (item == nullptr) return;
  item->value = value;
  Notify(panel, control, Change::kItems);
}

void Toolkit::SetItemLabel(int panel, int control, int index, const std::string& label) {
  Item* item = ItemAt(Find(panel, control), index);
  if (item == nullptr) return;
  item->label = label;
  Notify(panel, control, Change::kItems);
}

void Toolkit::SetItemColor(int panel, int control, int index, int rgb) {
  Item* item = ItemAt(Find(panel, control), index);
  if (item == nullptr) return;
  item->color = rgb;
  Notify(panel, control, Change::kItems);
}

int Toolkit::ItemColor(int panel, int control, int index) const {
  const Item* item = ItemAt(Find(panel, control), index);
  return item == nullptr ? kDefaultColor : item->color;
}

void Toolkit::SetItemCollapsed(int panel, int control, int index, bool collapsed) {
  Item* item = ItemAt(Find(panel, control), index);
  if (item == nullptr) return;
  item->collapsed = collapsed;
  Notify(panel, control, Change::kItems);
}

bool Toolkit::ItemCollapsed(int panel, int control, int index) const {
  const Item* item = ItemAt(Find(panel, control), index);
  return item != nullptr && item->collapsed;
}

int Toolkit::ItemParent(int panel, int control, int index) const {
  const Item* item = ItemAt(Find(panel, control), index);
  return item == nullptr ? -1 : item->parent;
}

// Matches as SetCtrlVal does, so the index found is the one that call would select. -1 means no
// match or no control.
int Toolkit::FindItemByValue(int panel, int control, const Value& value) const {
  const Control* c = Find(panel, control);
  if (c == nullptr) return -1;
  for (size_t i = 0; i < c->items.size(); ++i) {
    if (ValuesEqual(c->items[i].value, value)) return static_cast<int>(i);
  }
  return -1;
}

// ---------------------------------------------------------------- tables

namespace {
template <typename C>
auto* CellAt(C* c, int row, int column) {
  using CellPtr = decltype(&c->cells[0]);
  if (c == nullptr || row < 0 || column < 0 || row >= c->rows || column >= c->columns) {
    return static_cast<CellPtr>(nullptr);
  }
  // Cells are stored row by row: with 3 columns, row 2 and column 1 is cell 2 * 3 + 1 = 7. Both
  // bounds are checked above, since column 3 would otherwise land in the next row.
  return &c->cells[static_cast<size_t>(row * c->columns + column)];
}
}  // namespace

void Toolkit::SetCell(int panel, int control, int row, int column, const std::string& text) {
  Cell* cell = CellAt(Find(panel, control), row, column);
  if (cell == nullptr) return;
  cell->text = text;
  Notify(panel, control, Change::kCells);
}

std::string Toolkit::GetCell(int panel, int control, int row, int column) const {
  const Cell* cell = CellAt(Find(panel, control), row, column);
  return cell == nullptr ? std::string() : cell->text;
}

void Toolkit::SetCellBackground(int panel, int control, int row, int column, int rgb) {
  Cell* cell = CellAt(Find(panel, control), row, column);
  if (cell == nullptr) return;
  cell->background = rgb;
  Notify(panel, control, Change::kCells);
}

int Toolkit::GetCellBackground(int panel, int control, int row, int column) const {
  const Cell* cell = CellAt(Find(panel, control), row, column);
  return cell == nullptr ? kDefaultColor : cell->background;
}

// ---------------------------------------------------------------- timers

void Toolkit::SetTimerEnabled(int panel, int control, bool enabled) {
  Control* c = Find(panel, control);
  if (c == nullptr || c->kind != ControlKind::kTimer) return;
  // The due time is set only when the timer goes from off to on. Enabling a running timer again
  // therefore does not put off its next tick.
  if (enabled && !c->timer_enabled) {
    c->next_due = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(c->interval_s));
  }
  c->timer_enabled = enabled;
  Notify(panel, control, Change::kTimer);
}

bool Toolkit::TimerEnabled(int panel, int control) const {
  const Control* c = Find(panel, control);
  return c != nullptr && c->timer_enabled;
}

void Toolkit::SetTimerInterval(int panel, int control, double seconds) {
  Control* c = Find(panel, control);
  if (c == nullptr || c->kind != ControlKind::kTimer) return;
  // A tick already scheduled keeps its time; the new interval counts from the next rescheduling.
  c->interval_s = seconds;
  Notify(panel, control, Change::kTimer);
}

double Toolkit::TimerInterval(int panel, int control) const {
  const Control* c = Find(panel, control);
  return c == nullptr ? 0.0 : c->interval_s;
}

// Delivers a tick at once, whether or not the timer is enabled, and leaves its schedule alone.
void Toolkit::TickTimer(int panel, int control) {
  FireControl(panel, control, Event::kTimerTick);
}

// The first call comes one interval from now, then it repeats until RemoveTimer is given the
// returned id.
int Toolkit::AddTimer(std::chrono::milliseconds interval, std::function<void()> fn) {
  const int id = next_timer_id_++;
  plain_timers_[id] = {interval, std::chrono::steady_clock::now() + interval, std::move(fn)};
  return id;
}

void Toolkit::RemoveTimer(int id) {
  plain_timers_.erase(id);
}

// Runs what is due at now and returns how long the caller may wait before the next tick, at most
// 500 ms. Due timers are listed and rescheduled first, then run, so the wait does not take account
// of timers that the callbacks themselves add or change.
std::chrono::milliseconds Toolkit::ServiceTimers(std::chrono::steady_clock::time_point now) {
  using namespace std::chrono;
  auto next = now + milliseconds(500);
  // Collect first: a tick may load or discard panels.
  std::vector<std::pair<int, int>> due_controls;
  for (auto& [handle, p] : panels_) {
    for (Control& c : p.controls) {
      if (c.kind != ControlKind::kTimer || !c.timer_enabled) continue;
      if (c.next_due <= now) {
        due_controls.emplace_back(handle, c.id);
        // The floor of 1 ms stops an interval of zero from being due again at the same instant.
        const auto step =
            duration_cast<steady_clock::duration>(duration<double>(std::max(c.interval_s, 0.001)));
        // Counting from now instead of the old due time drops missed ticks. With a 100 ms interval
        // due at 1000 and serviced at 1350, one tick runs and the next is due at 1450.
        c.next_due = now + step;
      }
      next = std::min(next, c.next_due);
    }
  }
  std::vector<int> due_plain;
  for (auto& [id, t] : plain_timers_) {
    if (t.next_due <= now) {
      due_plain.push_back(id);
      t.next_due = now + t.interval;
    }
    next = std::min(next, t.next_due);
  }
  for (const auto& [panel, control] : due_controls) {
    // Checked again because an earlier callback in this pass may have disabled the timer or
    // discarded its panel.
    if (TimerEnabled(panel, control)) TickTimer(panel, control);
  }
  for (int id : due_plain) {
    // Looked up again by id, as a callback run before this one may have removed the timer.
    auto found = plain_timers_.find(id);
    if (found != plain_timers_.end()) {
      auto fn = found->second.fn;  // the timer may remove itself
      fn();
    }
  }
  // If a due time has already passed, the wait is zero rather than negative.
  return duration_cast<milliseconds>(std::max(next - now, steady_clock::duration::zero()));
}

// ---------------------------------------------------------------- menus

int Toolkit::LoadMenuBar(int panel, int resource) {
  const MenuBarDecl* decl = FindMenuBarDecl(resource);
  if (decl == nullptr) return 0;
  MenuBar bar;
  bar.handle = next_handle_++;
  bar.resource = resource;
  bar.panel = panel;
  bar.constant = decl->constant;
  for (const MenuItemDecl& d : decl->items) {
    bar.items.push_back({d.id, d.constant, d.kind, d.text, d.callback, d.parent, false, false});
  }
  const int handle = bar.handle;
  menubars_.emplace(handle, std::move(bar));
  if (Panel* p = FindPanel(panel)) {
    p->menubar = handle;
    // Item 0 stands for the bar as a whole; the other notices name a single item.
    for (ModelObserver* o : observers_) o->MenuItemChanged(handle, 0);
  }
  return handle;
}

void Toolkit::DiscardMenuBar(int menubar) {
  auto found = menubars_.find(menubar);
  if (found == menubars_.end()) return;
  if (Panel* p = FindPanel(found->second.panel)) p->menubar = 0;
  menubars_.erase(found);
}

int Toolkit::MenuBarOf(int panel) const {
  const Panel* p = FindPanel(panel);
  return p == nullptr ? 0 : p->menubar;
}

MenuBar* Toolkit::FindMenuBar(int menubar) {
  auto found = menubars_.find(menubar);
  return found == menubars_.end() ? nullptr : &found->second;
}

const MenuBar* Toolkit::FindMenuBar(int menubar) const {
  auto found = menubars_.find(menubar);
  return found == menubars_.end() ? nullptr : &found->second;
}

namespace {
// Same scheme as ItemAt, but searching by id instead of position; a null bar or an unknown id
// gives null.
template <typename B>
auto* MenuItemOf(B* bar, int item) {
  using ItemPtr = decltype(&bar->items[0]);
  if (bar == nullptr) return static_cast<ItemPtr>(nullptr);
  for (auto& entry : bar->items) {
    if (entry.id == item) return &entry;
  }
  return static_cast<ItemPtr>(nullptr);
}
}  // namespace

void Toolkit::SetMenuChecked(int menubar, int item, bool checked) {
  MenuItem* entry = MenuItemOf(FindMenuBar(menubar), item);
  if (entry == nullptr) return;
  entry->checked = checked;
  for (ModelObserver* o : observers_) o->MenuItemChanged(menubar, item);
}

bool Toolkit::MenuChecked(int menubar, int item) const {
  const MenuItem* entry = MenuItemOf(FindMenuBar(menubar), item);
  return entry != nullptr && entry->checked;
}

void Toolkit::SetMenuDimmed(int menubar, int item, bool dimmed) {
  MenuItem* entry = MenuItemOf(FindMenuBar(menubar), item);
  if (entry == nullptr) return;
  entry->dimmed = dimmed;
  for (ModelObserver* o : observers_) o->MenuItemChanged(menubar, item);
}

bool Toolkit::MenuDimmed(int menubar, int item) const {
  const MenuItem* entry = MenuItemOf(FindMenuBar(menubar), item);
  return entry != nullptr && entry->dimmed;
}

// Offers the direct children of menu as one flat list and returns the chosen id, or 0. No callback
// runs here; a caller that wants the item's action passes the id to FireMenu.
int Toolkit::RunPopupMenu(int menubar, int menu, int /*panel*/) {
  const MenuBar* bar = FindMenuBar(menubar);
  if (bar == nullptr) return 0;
  std::vector<MenuChoice> choices;
  for (const MenuItem& item : bar->items) {
    if (item.parent != menu) continue;
    if (item.kind == MenuItemKind::kSeparator) {
      // Id 0 is what the pop-up service takes as a separator.
      choices.push_back({0, "", true});
    } else {
      choices.push_back({item.id, StripShortcut(item.text), item.dimmed});
    }
  }
  return popups().ChooseMenuItem(choices);
}

// ---------------------------------------------------------------- events

void Toolkit::FireControl(int panel, int control, Event event, EventData data) {
  const Control* c = Find(panel, control);
  if (c == nullptr) return;
  // Timer ticks pass because dimming concerns what the user can operate, and SetTimerEnabled is
  // the switch for ticks.
  if (c->dimmed && event != Event::kTimerTick) return;  // a greyed control delivers nothing
  // The callback is copied and c is not touched after the call, so a callback may discard its own
  // panel.
  Callback fn = BoundCallback(c->callback_name);
  if (fn) fn(panel, control, event, data);
}

void Toolkit::FirePanel(int panel, Event event, EventData data) {
  const Panel* p = FindPanel(panel);
  if (p == nullptr) return;
  Callback fn = BoundCallback(p->callback_name);
  // Control 0 tells the callback that the event belongs to the panel itself.
  if (fn) fn(panel, 0, event, data);
}

void Toolkit::FireMenu(int menubar, int item) {
  const MenuItem* entry = MenuItemOf(FindMenuBar(menubar), item);
  if (entry == nullptr || entry->dimmed) return;
  Callback fn = BoundCallback(entry->callback_name);
  // The menu bar and item ids take the places of panel and control, so one Callback type serves
  // both.
  if (fn) fn(menubar, item, Event::kCommit, {});
}

// ---------------------------------------------------------------- pop-ups

void Toolkit::ShowNotifyIcon(int panel, const std::string& tooltip,
                             const std::string& balloon_title, const std::string& balloon_text) {
  notify_icon_ = {true, panel, tooltip, balloon_title, balloon_text};
  for (ModelObserver* o : observers_) o->NotifyIconChanged();
}

void Toolkit::RemoveNotifyIcon() {
  if (!notify_icon_.shown) return;
  notify_icon_ = {};
  for (ModelObserver* o : observers_) o->NotifyIconChanged();
}

void Toolkit::SetWaitCursor(bool busy) {
  // This is a flag and not a count: after two calls with true, a single false ends the wait
  // cursor.
  if (busy == wait_cursor_) return;
  wait_cursor_ = busy;
  for (ModelObserver* o : observers_) o->WaitCursorChanged(busy);
}

void Toolkit::SetPopups(Popups* popups) {
  // The object is not owned and must outlive its use here. Null goes back to the scripted default.
  popups_ = popups != nullptr ? popups : default_popups_.get();
}

Popups& Toolkit::popups() {
  return *popups_;
}

// ---------------------------------------------------------------- cross-thread and loop

void Toolkit::Post(std::function<void()> fn) {
  std::vector<ModelObserver*> observers;
  {
    std::lock_guard<std::mutex> lock(posted_mutex_);
    posted_.push_back(std::move(fn));
    // The list is copied so that observers are called without the lock; one that posts or drains
    // from WorkPosted would otherwise deadlock.
    observers = observers_;
  }
  posted_cv_.notify_all();
  for (ModelObserver* o : observers) o->WorkPosted();
}

int Toolkit::DrainPosted() {
  std::vector<std::function<void()>> work;
  {
    std::lock_guard<std::mutex> lock(posted_mutex_);
    // Swapping empties the queue in one step and lets the work run unlocked. Whatever that work
    // posts waits for the next drain, so a function that posts itself again cannot keep this loop
    // going forever.
    work.swap(posted_);
  }
  for (auto& fn : work) fn();
  return static_cast<int>(work.size());
}

void Toolkit::RunUserInterface() {
  // milliseconds::max() stands for no time limit, so only a quit ends this loop.
  RunUntil([] { return false; }, std::chrono::milliseconds::max());
}

// Returns true once done() holds and false when the timeout runs out. done() is asked after posted
// work and timers, so it sees their effects, and with a zero timeout one full pass still runs.
bool Toolkit::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  using namespace std::chrono;
  const auto start = steady_clock::now();
  while (!quit_) {
    DrainPosted();
    const auto wait = ServiceTimers(steady_clock::now());
    if (done()) return true;
    if (quit_) break;
    const auto elapsed = duration_cast<milliseconds>(steady_clock::now() - start);
    if (timeout != milliseconds::max() && elapsed >= timeout) return false;
    // At most 100 ms pass before done() is asked again. With 200 of 250 ms used and a wait of 500,
    // the slice is first 100 and then 50, which keeps to the timeout.
    auto slice = std::min<milliseconds>(wait, milliseconds(100));
    if (timeout != milliseconds::max()) slice = std::min(slice, timeout - elapsed);
    std::unique_lock<std::mutex> lock(posted_mutex_);
    // The condition is tested under the lock before sleeping, so work posted since the drain above
    // is not slept through.
    posted_cv_.wait_for(lock, slice, [this] { return !posted_.empty(); });
  }
  // After a quit the answer still depends on done(), which may have become true in the last pass.
  return done();
}

void Toolkit::QuitUserInterface() {
  // The flag stays set, so a later RunUntil skips its loop until Reset clears it.
  quit_ = true;
  for (ModelObserver* o : observers_) o->QuitRequested();
  posted_cv_.notify_all();
}

void Toolkit::AddObserver(ModelObserver* observer) {
  // The lock is needed because Post copies this list from other threads.
  std::lock_guard<std::mutex> lock(posted_mutex_);
  observers_.push_back(observer);
}

void Toolkit::RemoveObserver(ModelObserver* observer) {
  std::lock_guard<std::mutex> lock(posted_mutex_);
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

// Empties the model for a fresh start, while registered callbacks and observers stay. next_handle_
// is not wound back, so a handle kept from before does not match a newly loaded panel.
void Toolkit::Reset() {
  panels_.clear();
  menubars_.clear();
  plain_timers_.clear();
  {
    std::lock_guard<std::mutex> lock(posted_mutex_);
    posted_.clear();
  }
  quit_ = false;
  popups_ = default_popups_.get();
}

}  // namespace korvindel::ui
