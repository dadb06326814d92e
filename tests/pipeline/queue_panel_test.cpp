// The queue view in the panel model: the tree with its colours, the buttons, the pop-up menu
// and its actions, and the status timer reading eac3to's and tsMuxeR's pipes.
#include <gtest/gtest.h>

#include <fstream>

#include "korvindel/job/queue_view_text.h"
#include "korvindel/shell/app.h"
#include "korvindel/shell/pipeline_module.h"
#include "pipeline_harness.h"

namespace korvindel::job {
namespace {

namespace fs = std::filesystem;
using testing::Harness;

// Answers a pop-up menu with a chosen item and keeps what was offered.
class MenuPopups : public ui::ScriptedPopups {
 public:
  int ChooseMenuItem(const std::vector<ui::MenuChoice>& items) override {
    offered = items;
    return answer;
  }
  bool Dimmed(int id) const {
    for (const auto& c : offered)
      if (c.id == id) return c.dimmed;
    return true;
  }
  int answer = 0;
  std::vector<ui::MenuChoice> offered;
};

TEST(QueuePanel, TreeColoursAndButtons) {
  Harness h("tree");
  h.view->RedrawQueue();
  EXPECT_EQ(h.ui.ItemCount(h.panel, ui::PANEL_COLA2), 0);
  for (int c : {ui::PANEL_DELETE, ui::PANEL_UP, ui::PANEL_DOWN, ui::PANEL_GO, ui::PANEL_CLEAR})
    EXPECT_TRUE(h.ui.IsDimmed(h.panel, c)) << c;

  h.AddJob(0).state = static_cast<int32_t>(JobState::Finished);
  h.AddJob(2, "B").state = static_cast<int32_t>(JobState::Failed);
  h.view->RedrawQueue();
  const QueueViewItem first = BuildQueueViewItem(0, h.queue->slot(0));
  ASSERT_EQ(h.ui.ItemCount(h.panel, ui::PANEL_COLA2),
            static_cast<int>(2 + 2 * first.details.size()));
  EXPECT_EQ(h.ui.ItemLabel(h.panel, ui::PANEL_COLA2, 0), first.topLine);
  EXPECT_EQ(h.ui.ItemColor(h.panel, ui::PANEL_COLA2, 0), 0x008000);
  EXPECT_TRUE(h.ui.ItemCollapsed(h.panel, ui::PANEL_COLA2, 0));
  EXPECT_EQ(h.ui.ItemParent(h.panel, ui::PANEL_COLA2, 1), 0);
  EXPECT_EQ(h.ui.ItemValue(h.panel, ui::PANEL_COLA2, 1), ui::Value(0));
  int failed = h.ui.FindItemByValue(h.panel, ui::PANEL_COLA2, 2);
  EXPECT_EQ(h.ui.ItemColor(h.panel, ui::PANEL_COLA2, failed), 0xFF0000);
  EXPECT_FALSE(h.ui.IsDimmed(h.panel, ui::PANEL_CLEAR));
  EXPECT_FALSE(h.ui.IsDimmed(h.panel, ui::PANEL_GO));  // the failed job can be retried
  EXPECT_TRUE(h.ui.IsDimmed(h.panel, ui::PANEL_CANCELAR));
  // The finished job is selected: it can be removed, not moved.
  EXPECT_FALSE(h.ui.IsDimmed(h.panel, ui::PANEL_DELETE));
  EXPECT_TRUE(h.ui.IsDimmed(h.panel, ui::PANEL_UP));
  // Selecting the failed job's detail line selects the job: it may move up into the gap.
  h.ui.SetCtrlIndex(h.panel, ui::PANEL_COLA2, failed + 1);
  h.ui.FireControl(h.panel, ui::PANEL_COLA2, ui::Event::kValueChanged);
  EXPECT_FALSE(h.ui.IsDimmed(h.panel, ui::PANEL_UP));
  EXPECT_TRUE(h.ui.IsDimmed(h.panel, ui::PANEL_DOWN));

  h.queue->slot(2).state = static_cast<int32_t>(JobState::Finished);
  h.view->RedrawQueue();
  EXPECT_TRUE(h.ui.IsDimmed(h.panel, ui::PANEL_GO));
}

TEST(QueuePanel, PopupMenuOffersByStateAndActs) {
  Harness h("menu");
  MenuPopups popups;
  h.ui.SetPopups(&popups);
  JobRecord& j = h.AddJob(0);
  j.state = static_cast<int32_t>(JobState::Finished);
  fs::create_directories(h.root / "BD/BDMV/STREAM");
  h.view->RedrawQueue();

  popups.answer = ui::MENUL_POPUP_OPEN;
  h.ui.FireControl(h.panel, ui::PANEL_COLA2, ui::Event::kRightClick);
  EXPECT_FALSE(popups.Dimmed(ui::MENUL_POPUP_DEL));
  EXPECT_FALSE(popups.Dimmed(ui::MENUL_POPUP_REMOVE));
  EXPECT_FALSE(popups.Dimmed(ui::MENUL_POPUP_OPEN));
  EXPECT_FALSE(popups.Dimmed(ui::MENUL_POPUP_OPENS));
  EXPECT_TRUE(popups.Dimmed(ui::MENUL_POPUP_ERROR));
  EXPECT_TRUE(popups.Dimmed(ui::MENUL_POPUP_UP));
  EXPECT_EQ(h.desktop.opened, std::vector<std::string>{h.out.string()});

  // A dimmed item does nothing even when chosen.
  popups.answer = ui::MENUL_POPUP_ERROR;
  h.ui.FireControl(h.panel, ui::PANEL_COLA2, ui::Event::kRightClick);
  EXPECT_EQ(h.desktop.opened.size(), 1u);

  popups.answer = ui::MENUL_POPUP_REMOVE;
  h.ui.FireControl(h.panel, ui::PANEL_COLA2, ui::Event::kRightClick);
  EXPECT_FALSE(fs::exists(h.root / "BD"));
  EXPECT_EQ(h.queue->StateOf(0), JobState::Empty);
  EXPECT_EQ(h.ui.ItemCount(h.panel, ui::PANEL_COLA2), 0);

  // A failed job offers the error log.
  h.AddJob(1).state = static_cast<int32_t>(JobState::Failed);
  h.view->RedrawQueue();
  popups.answer = ui::MENUL_POPUP_ERROR;
  h.ui.FireControl(h.panel, ui::PANEL_COLA2, ui::Event::kRightClick);
  EXPECT_FALSE(popups.Dimmed(ui::MENUL_POPUP_UP));
  EXPECT_TRUE(popups.Dimmed(ui::MENUL_POPUP_REMOVE));
  EXPECT_EQ(h.desktop.opened.back(), (h.temp / "error_log.txt").string());
}

TEST(QueuePanel, QueueButtonsActOnTheSelectedJob) {
  Harness h("buttons");
  h.AddJob(0, "A").state = static_cast<int32_t>(JobState::Pending);
  h.AddJob(1, "B").state = static_cast<int32_t>(JobState::Stopped);
  h.AddJob(2, "C").state = static_cast<int32_t>(JobState::Finished);
  const std::string stats = (h.temp / "B.job_1.stats").string();
  std::ofstream(stats) << "x";
  h.view->RedrawQueue();
  auto select = [&](int slot) {
    h.ui.SetCtrlIndex(h.panel, ui::PANEL_COLA2,
                      h.ui.FindItemByValue(h.panel, ui::PANEL_COLA2, slot));
    h.ui.FireControl(h.panel, ui::PANEL_COLA2, ui::Event::kValueChanged);  // as a click does
  };
  auto press = [&](int control) { h.ui.FireControl(h.panel, control, ui::Event::kCommit); };

  select(1);
  press(ui::PANEL_UP);
  EXPECT_EQ(h.queue->StateOf(0), JobState::Stopped);
  select(0);
  press(ui::PANEL_DOWN);
  EXPECT_EQ(h.queue->StateOf(1), JobState::Stopped);
  // Remove asks first; on "yes" the job and its temporary files go.
  h.popups = ui::ScriptedPopups({"no", "yes"});
  select(1);
  press(ui::PANEL_DELETE);
  EXPECT_EQ(h.queue->StateOf(1), JobState::Stopped);
  EXPECT_TRUE(fs::exists(stats));
  select(1);
  press(ui::PANEL_DELETE);
  EXPECT_EQ(h.queue->StateOf(1), JobState::Empty);
  EXPECT_FALSE(fs::exists(stats));
  press(ui::PANEL_CLEAR);
  EXPECT_EQ(h.queue->StateOf(2), JobState::Empty);
  EXPECT_EQ(h.queue->StateOf(0), JobState::Pending);
}

TEST(QueuePanel, StatusTimerReadsThePipes) {
  struct Case {
    const char* tool;
    std::function<void(JobRecord&)> setup;
    int value;
    const char* text;
  } cases[] = {
      {"eac3to", [](JobRecord& j) { j.audioTarget = 448; }, 450, "Process: 45%"},
      {"tsMuxeR",
       [](JobRecord& j) {
         j.videoUntouched = 1;
         j.medium = 6;
       },
       630, "63.0% complete"},
      {"mkvmerge",
       [](JobRecord& j) {
         j.videoUntouched = 1;
         j.medium = 7;
       },
       1000, "Progress: 100%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    Harness h(std::string("timer_") + c.tool);
    c.setup(h.AddJob(0));
    h.Control(std::string(c.tool) + ".hang");
    h.Start();
    ASSERT_TRUE(h.WaitForFile(h.control / (std::string(c.tool) + ".started")));
    // The tool can announce itself before the worker has handed its pipe to the runner, so
    // tick as the status timer would until the progress shows (or the wait runs out).
    h.ui.RunUntil(
        [&] {
          h.ui.TickTimer(h.panel, ui::PANEL_TIMER);
          return h.ui.GetInt(h.panel, ui::PANEL_BARRA) == c.value;
        },
        std::chrono::seconds(10));
    EXPECT_EQ(h.ui.GetInt(h.panel, ui::PANEL_BARRA), c.value);
    EXPECT_EQ(h.ui.GetString(h.panel, ui::PANEL_ESTAT), c.text);
    h.pipeline->StopQueue();
    ASSERT_TRUE(h.RunUntilIdle());
    EXPECT_EQ(h.ui.GetLabel(h.panel, ui::PANEL_BARRA), "Idle");
    EXPECT_FALSE(h.ui.TimerEnabled(h.panel, ui::PANEL_TIMER));
  }
}

}  // namespace
}  // namespace korvindel::job

namespace korvindel::job {
namespace {

// The module as the shell plugs it in: callbacks registered before the main panel loads, the
// parts built on first use, the worker joined through stopWorkers.
TEST(PipelineModuleTest, PlugsIntoTheShellHooks) {
  testing::Harness dirs("module");  // only its folders and fake tools are used
  setenv("KORVINDEL_PROGRAM_DIR", dirs.program.c_str(), 1);
  ui::Toolkit ui;
  shell::App app;
  app.toolkit = &ui;
  app.settings.TempPath = dirs.temp.string();
  JobQueue queue(nullptr, nullptr);
  app.queue = &queue;
  testing::RecordingDesktop desktop;
  shell::PipelineModule module(app, desktop);
  module.Install();
  for (auto& fn : app.hooks.registerCallbacks) fn(ui);
  app.mainPanel = ui.LoadPanel(0, ui::PANEL);
  queue.slot(0) = dirs.AddJob(0);
  app.hooks.redrawQueue();
  EXPECT_EQ(ui.ItemCount(app.mainPanel, ui::PANEL_COLA2), 7);  // the job and its six details
  ui.FireControl(app.mainPanel, ui::PANEL_GO, ui::Event::kCommit);
  ASSERT_TRUE(
      ui.RunUntil([&] { return queue.currentJob == -1 && !module.pipeline()->WorkerActive(); },
                  std::chrono::seconds(20)));
  EXPECT_EQ(queue.StateOf(0), JobState::Finished);
  app.hooks.stopWorkers();
  unsetenv("KORVINDEL_PROGRAM_DIR");
}

}  // namespace
}  // namespace korvindel::job
