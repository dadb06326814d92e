/*
 * Drives a Toolkit as a plain in-memory model with no window behind it. A test loads a panel or
 * menu bar to get a handle, passes that handle with a control or item id to later calls, and reads
 * the state back through getters; a handle of 0 means failure, or no parent when passed in. User
 * input is imitated by firing control and menu events, which end in functions registered by name.
 * Timers and posted work wait until the test services the timers or runs the loop.
 */
#include "ui/toolkit.h"

#include "ui/tree_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace korvindel::ui {
namespace {

// GoogleTest builds a new fixture for every test, so panels, callbacks and timers do not carry
// over. The member outlives the locals of a test body, which is why tests that hand it a pointer
// to a local observer or pop-up service take it back before returning.
class ToolkitTest : public ::testing::Test {
 protected:
  Toolkit tk;
};

TEST_F(ToolkitTest, EveryDeclaredPanelLoadsWithUniqueControlsAndLabels) {
  // The count is fixed on purpose: adding or removing a panel declaration has to be matched here.
  ASSERT_EQ(PanelDeclarations().size(), 8u);
  for (const PanelDecl& decl : PanelDeclarations()) {
    const int p = tk.LoadPanel(0, decl.resource);
    ASSERT_NE(p, 0) << decl.constant;
    EXPECT_EQ(tk.PanelTitle(p), decl.title);
    std::set<int> ids;
    std::set<std::string> names;
    for (const ControlDecl& c : decl.controls) {
      // insert().second is false when the value was already in the set, so a repeated id is
      // reported together with the panel it occurs in.
      EXPECT_TRUE(ids.insert(c.id).second) << decl.constant << " id " << c.id;
      EXPECT_TRUE(names.insert(c.constant).second) << decl.constant << "_" << c.constant;
      EXPECT_GE(c.id, 2);
    }
  }
  // An unknown resource number gives handle 0 instead of a panel.
  EXPECT_EQ(tk.LoadPanel(0, 99), 0);
}

TEST_F(ToolkitTest, MainPanelStartsWithQueueAndSourceButtonsGreyedAndPicturesHidden) {
  const int p = tk.LoadPanel(0, PANEL);
  for (int id : {PANEL_DELETE, PANEL_UP, PANEL_DOWN, PANEL_ADD, PANEL_GO, PANEL_CANCELAR,
                 PANEL_CLEAR, PANEL_SCAN, PANEL_ADVANCED}) {
    EXPECT_TRUE(tk.IsDimmed(p, id)) << id;
  }
  EXPECT_FALSE(tk.IsDimmed(p, PANEL_OPEN_BDMV));
  EXPECT_FALSE(tk.IsVisible(p, PANEL_IMDB));
  EXPECT_FALSE(tk.IsVisible(p, PANEL_MODE3D));
  EXPECT_FALSE(tk.IsVisible(p, PANEL_SALIR));
  EXPECT_EQ(tk.GetLabel(p, PANEL_OPEN_BDMV), "Open __BD Folder");
  EXPECT_EQ(tk.ItemCount(p, PANEL_MEDIA), 9);
  EXPECT_EQ(tk.ItemLabel(p, PANEL_PRESETS, 5), "medium");
  // On a ring control the getters return the value of the selected item, here the one selected
  // right after loading.
  EXPECT_EQ(tk.GetString(p, PANEL_PRESETS), "ultrafast");
  // 4700372992 is larger than 32 bits can hold (4294967295), so the media sizes are read as
  // doubles.
  EXPECT_EQ(tk.GetDouble(p, PANEL_MEDIA), 4700372992.0);
}

TEST_F(ToolkitTest, MenuBarsCarryTheDeclaredIdsAndTexts) {
  const int p = tk.LoadPanel(0, PANEL);
  const int bar = tk.LoadMenuBar(p, MENUBAR);
  ASSERT_NE(bar, 0);
  EXPECT_EQ(tk.MenuBarOf(p), bar);
  const MenuBar* m = tk.FindMenuBar(bar);
  ASSERT_NE(m, nullptr);
  // Ids run through the bar in declaration order from FILE = 2 with no gap.
  int expected = 2;
  for (const MenuItem& item : m->items) EXPECT_EQ(item.id, expected++) << item.constant;
  EXPECT_EQ(MENUBAR_OPTIONS_LOG, 12);
  EXPECT_EQ(MENUBAR_OPTIONS_SCRAPE_1, 16);
  // Ids cannot be computed from the number in the name: SCRAPE_6 is 16 + 6, not 16 + 5, because
  // every entry in the bar takes an id.
  EXPECT_EQ(MENUBAR_OPTIONS_SCRAPE_6, 22);
  for (const MenuItem& item : m->items) EXPECT_FALSE(item.checked);

  // Parent 0 loads the bar without attaching it to a panel, as is done for pop-up menus.
  const int popup = tk.LoadMenuBar(0, MENUL);
  const MenuBar* pm = tk.FindMenuBar(popup);
  std::vector<std::string> texts;
  for (const MenuItem& item : pm->items) {
    // Entries of other kinds also sit in the list and are skipped, leaving the texts a user can
    // choose.
    if (item.kind == MenuItemKind::kItem) texts.push_back(item.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Move Up Queue", "Move Down Queue", "Remove",
                                             "Remove and Delete Source", "Open Source Folder",
                                             "Open Output Folder", "View Error Log"}));
}

TEST_F(ToolkitTest, RingValuesSelectItemsAcrossNumberTypes) {
  const int p = tk.LoadPanel(0, PANEL);
  // Setting a ring looks for the item whose value matches and selects it: 448 is the value of item
  // 2, not an index.
  tk.SetCtrlVal(p, PANEL_AUDIO, 448);
  EXPECT_EQ(tk.GetCtrlIndex(p, PANEL_AUDIO), 2);
  tk.SetCtrlVal(p, PANEL_MEDIA, 25025314816.0);
  EXPECT_EQ(tk.GetCtrlIndex(p, PANEL_MEDIA), 3);
  tk.SetCtrlVal(p, PANEL_PRESETS, std::string("slow"));
  EXPECT_EQ(tk.GetCtrlIndex(p, PANEL_PRESETS), 6);
  // A value that is no item leaves the selection.
  tk.SetCtrlVal(p, PANEL_PRESETS, std::string("nonsense"));
  EXPECT_EQ(tk.GetString(p, PANEL_PRESETS), "slow");
  // Numeric controls keep their type when given text.
  tk.SetCtrlVal(p, PANEL_BITRATE, std::string("3200"));
  EXPECT_EQ(tk.GetInt(p, PANEL_BITRATE), 3200);
  // The conversion also works the other way: a number given to a text control is stored as its
  // text.
  tk.SetCtrlVal(p, PANEL_SOURCE, 5);
  EXPECT_EQ(tk.GetString(p, PANEL_SOURCE), "5");
}

TEST_F(ToolkitTest, TreeItemsKeepParentsSelectionAndColoursThroughInsertAndDelete) {
  const int p = tk.LoadPanel(0, PANEL);
  const int c = PANEL_COLA2;
  // Position -1 appends. Items are numbered flat across parents and children, so the four inserts
  // get indexes 0 to 3 and the second job is item 2. The returned index serves as the parent of
  // the line that follows.
  const int job0 = tk.InsertItem(p, c, -1, "[PENDING]     a", 0);
  tk.InsertItem(p, c, -1, "Source: a", 0, job0);
  const int job1 = tk.InsertItem(p, c, -1, "[FINISHED]    b", 3);
  tk.InsertItem(p, c, -1, "Source: b", 3, job1);
  tk.SetItemColor(p, c, job1, 0x008000);
  tk.SetItemCollapsed(p, c, job1, true);
  EXPECT_EQ(tk.GetCtrlIndex(p, c), 0);  // the first item gets selected
  tk.SetCtrlIndex(p, c, 3);
  EXPECT_EQ(tk.GetInt(p, c), 3);

  // Removes two items starting at index 0, the first job and its child. The remaining indexes drop
  // by 2, so the parent of the last line goes from 2 to 0 and the selection from 3 to 1, while
  // colour and collapsed state move with their item.
  tk.DeleteItems(p, c, 0, 2);
  ASSERT_EQ(tk.ItemCount(p, c), 2);
  EXPECT_EQ(tk.ItemParent(p, c, 1), 0);
  EXPECT_EQ(tk.ItemColor(p, c, 0), 0x008000);
  EXPECT_TRUE(tk.ItemCollapsed(p, c, 0));
  EXPECT_EQ(tk.GetCtrlIndex(p, c), 1);
  // Both remaining items hold the value 3; the first match is returned.
  EXPECT_EQ(tk.FindItemByValue(p, c, 3), 0);
  // Inserting at 1 under parent 0 puts the new line before the existing child, which moves to
  // index 2.
  tk.InsertItem(p, c, 1, "Video: x", 3, 0);
  EXPECT_EQ(TreeLines(tk, p, c),
            (std::vector<std::string>{"[FINISHED]    b", "  Video: x", "  Source: b"}));
  tk.ClearItems(p, c);
  EXPECT_EQ(tk.ItemCount(p, c), 0);
  // An empty list has no selection, reported as -1.
  EXPECT_EQ(tk.GetCtrlIndex(p, c), -1);
}

TEST_F(ToolkitTest, TableCellsAndBackgrounds) {
  const int p = tk.LoadPanel(0, PANEL_PREF);
  tk.SetCell(p, PANEL_PREF_SUBS, 2, 0, "0x00FFFFFF");
  tk.SetCellBackground(p, PANEL_PREF_SUBS, 2, 0, 0xFFFFFF);
  EXPECT_EQ(tk.GetCell(p, PANEL_PREF_SUBS, 2, 0), "0x00FFFFFF");
  EXPECT_EQ(tk.GetCellBackground(p, PANEL_PREF_SUBS, 2, 0), 0xFFFFFF);
  tk.SetCell(p, PANEL_PREF_SUBS, 3, 0, "out of range");  // ignored, no crash
  // Reading outside the table gives an empty string.
  EXPECT_EQ(tk.GetCell(p, PANEL_PREF_SUBS, 3, 0), "");
}

TEST_F(ToolkitTest, CallbacksAreBoundByNameAndGreyedControlsDeliverNothing) {
  std::vector<std::pair<int, Event>> seen;
  tk.RegisterCallback("CallGo", [&](int, int control, Event e, const EventData&) {
    seen.emplace_back(control, e);
  });
  const int p = tk.LoadPanel(0, PANEL);
  tk.FireControl(p, PANEL_GO, Event::kCommit);
  EXPECT_TRUE(seen.empty());  // GO is greyed at load
  tk.SetDimmed(p, PANEL_GO, false);
  tk.FireControl(p, PANEL_GO, Event::kCommit);
  tk.FireControl(p, PANEL_ADD, Event::kCommit);  // no function registered: nothing happens
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, PANEL_GO);

  int menu_calls = 0;
  tk.RegisterCallback("MenuScrape",
                      [&](int, int item, Event, const EventData&) { menu_calls += item; });
  const int bar = tk.LoadMenuBar(p, MENUBAR);
  // The callback adds up item ids, so the sum equals the id only if it ran exactly once and with
  // the right item.
  tk.FireMenu(bar, MENUBAR_OPTIONS_SCRAPE_2);
  EXPECT_EQ(menu_calls, MENUBAR_OPTIONS_SCRAPE_2);
  tk.SetMenuChecked(bar, MENUBAR_OPTIONS_SCRAPE_2, true);
  EXPECT_TRUE(tk.MenuChecked(bar, MENUBAR_OPTIONS_SCRAPE_2));
}

TEST_F(ToolkitTest, DiscardingAPanelTakesItsChildrenAlong) {
  const int main = tk.LoadPanel(0, PANEL);
  const int pref = tk.LoadPanel(main, PANEL_PREF);
  tk.InstallPopup(pref);
  EXPECT_TRUE(tk.FindPanel(pref)->popup);
  // FindLoadedPanel searches by resource number and returns a handle, whereas FindPanel takes the
  // handle itself.
  EXPECT_EQ(tk.FindLoadedPanel(PANEL_PREF), pref);
  tk.DiscardPanel(main);
  EXPECT_FALSE(tk.IsLoaded(pref));
  EXPECT_EQ(tk.FindLoadedPanel(PANEL_PREF), 0);
}

TEST_F(ToolkitTest, TimersTickOnlyWhileEnabledAndWhenDue) {
  int ticks = 0;
  tk.RegisterCallback("CallTimerStatus", [&](int, int, Event e, const EventData&) {
    if (e == Event::kTimerTick) ++ticks;
  });
  const int p = tk.LoadPanel(0, PANEL);
  tk.SetTimerInterval(p, PANEL_TIMER, 0.05);
  const auto now = std::chrono::steady_clock::now();
  // The current time is an argument, so the test can move the clock forward without sleeping.
  tk.ServiceTimers(now + std::chrono::seconds(1));
  EXPECT_EQ(ticks, 0);  // not enabled
  tk.SetTimerEnabled(p, PANEL_TIMER, true);
  // The interval is 50 ms and counts from enabling, so this call must come within 50 ms of it; the
  // next one passes a time 60 ms ahead and is due.
  tk.ServiceTimers(std::chrono::steady_clock::now());
  EXPECT_EQ(ticks, 0);  // not yet due
  tk.ServiceTimers(std::chrono::steady_clock::now() + std::chrono::milliseconds(60));
  EXPECT_EQ(ticks, 1);
  tk.SetTimerEnabled(p, PANEL_TIMER, false);
  tk.ServiceTimers(std::chrono::steady_clock::now() + std::chrono::seconds(5));
  EXPECT_EQ(ticks, 1);

  int plain = 0;
  const int id = tk.AddTimer(std::chrono::milliseconds(10), [&] { ++plain; });
  // This timer runs in real time: RunUntil keeps the loop going until the condition holds, and
  // returns false if the limit passes first.
  EXPECT_TRUE(tk.RunUntil([&] { return plain >= 2; }, std::chrono::seconds(5)));
  // The timer function refers to a local, so it is removed before that local goes away.
  tk.RemoveTimer(id);
}

TEST_F(ToolkitTest, WorkPostedFromManyThreadsRunsOnTheLoopThreadInOrderPerThread) {
  const auto loop_thread = std::this_thread::get_id();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  // Starting at -1 lets the first item, i = 0, pass the i - 1 check. These counters need no lock
  // because the posted functions are expected to run on the loop thread alone.
  std::vector<int> last(kThreads, -1);
  std::atomic<int> wrong_thread{0};
  std::atomic<int> out_of_order{0};
  int done = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // t and i are captured by value, since both may have changed or gone by the time the
        // function runs.
        tk.Post([&, t, i] {
          if (std::this_thread::get_id() != loop_thread) ++wrong_thread;
          if (last[static_cast<size_t>(t)] != i - 1) ++out_of_order;
          last[static_cast<size_t>(t)] = i;
          ++done;
        });
      }
    });
  }
  // EXPECT rather than ASSERT: a timeout must still reach the joins, because destroying a joinable
  // std::thread ends the process.
  EXPECT_TRUE(tk.RunUntil([&] { return done == kThreads * kPerThread; }, std::chrono::seconds(20)));
  for (auto& w : workers) w.join();
  EXPECT_EQ(wrong_thread, 0);
  EXPECT_EQ(out_of_order, 0);
}

TEST_F(ToolkitTest, QuitEndsTheLoopFromAPostedFunction) {
  // The post may arrive before or after the loop starts; the loop has to end in both cases.
  std::thread worker([&] { tk.Post([&] { tk.QuitUserInterface(); }); });
  tk.RunUserInterface();
  worker.join();
  EXPECT_TRUE(tk.QuitRequested());
}

TEST_F(ToolkitTest, PopupMenuAndDialogsAreAnsweredFromTheScript) {
  // Each request takes the next answer in order, so this list must match the calls below one for
  // one.
  ScriptedPopups popups({"6", "4", "/media/out", "cancel", "DejaVu Sans,48,0x0000FF00"});
  tk.SetPopups(&popups);
  const int bar = tk.LoadMenuBar(0, MENUL);
  EXPECT_EQ(tk.RunPopupMenu(bar, MENUL_POPUP, 0), MENUL_POPUP_DEL);
  tk.SetMenuDimmed(bar, MENUL_POPUP_DOWN, true);
  // The answer "4" is used up even though it is refused, so the next call gets the folder.
  EXPECT_EQ(tk.RunPopupMenu(bar, MENUL_POPUP, 0), 0);  // a dimmed item cannot be chosen
  EXPECT_EQ(tk.popups().SelectFolder("t", "/"), std::optional<std::string>("/media/out"));
  EXPECT_FALSE(tk.popups().SelectFile("t", "f", "*.wav", "").has_value());
  auto font = tk.popups().SelectFont({"Arial", 65, 0xFFFFFF});
  ASSERT_TRUE(font.has_value());
  EXPECT_EQ(font->face, "DejaVu Sans");
  EXPECT_EQ(font->size_points, 48);
  EXPECT_EQ(font->color, 0x0000FF00u);
  EXPECT_FALSE(tk.popups().SelectFolder("t", "/").has_value());  // no answer left: cancelled
  EXPECT_FALSE(tk.popups().Confirm("t", "x"));
  tk.SetPopups(nullptr);
}

TEST_F(ToolkitTest, NotifyIconAndWaitCursorAreModelStateObserversFollow) {
  struct Counter : ModelObserver {
    int icon = 0;
    std::vector<bool> cursor;
    void NotifyIconChanged() override { ++icon; }
    void WaitCursorChanged(bool busy) override { cursor.push_back(busy); }
  } counter;
  tk.AddObserver(&counter);
  tk.ShowNotifyIcon(7, "Korvindel", "New version", "2.2.0 is available");
  EXPECT_TRUE(tk.notify_icon().shown);
  EXPECT_EQ(tk.notify_icon().panel, 7);
  tk.RemoveNotifyIcon();
  tk.RemoveNotifyIcon();  // nothing shown: no second notice
  EXPECT_FALSE(tk.notify_icon().shown);
  // One notice for showing and one for the first removal.
  EXPECT_EQ(counter.icon, 2);
  tk.SetWaitCursor(true);
  tk.SetWaitCursor(true);
  tk.SetWaitCursor(false);
  // The second identical setting changes nothing and so sends no notice.
  EXPECT_EQ(counter.cursor, (std::vector<bool>{true, false}));
  tk.RemoveObserver(&counter);
}

TEST(PanelDeclarationsTest, ShortcutMarkers) {
  EXPECT_EQ(StripShortcut("Open __BD Folder"), "Open BD Folder");
  EXPECT_EQ(ShortcutLetter("Open __BD Folder"), 'B');
  EXPECT_EQ(StripShortcut("..."), "...");
  EXPECT_EQ(ShortcutLetter("..."), 0);
  // A marker with no letter after it yields 0, the same as no marker.
  EXPECT_EQ(ShortcutLetter("trailing__"), 0);
}

}  // namespace
}  // namespace korvindel::ui
