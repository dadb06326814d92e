// Saving the settings while a job runs: the settings dialog's Save rewrites the settings on the
// GUI thread while the pipeline's worker builds command lines. The worker works from a copy
// taken when its job was picked, so the two never touch the same memory; built with
// -DKORVINDEL_TSAN=ON, ThreadSanitizer checks that (it fails the test on a report).
#include <gtest/gtest.h>

#include "korvindel/shell/app.h"
#include "korvindel/shell/pipeline_module.h"
#include "korvindel/shell/settings_dialog.h"
#include "pipeline_harness.h"

namespace korvindel::job {
namespace {

namespace fs = std::filesystem;

TEST(SettingsRace, SavingWhileJobsRunKeepsEachJobOnItsSnapshot) {
  testing::Harness dirs("settings_race");  // only its folders and fake tools are used
  setenv("KORVINDEL_PROGRAM_DIR", dirs.program.c_str(), 1);
  const fs::path other_temp = dirs.root / "temp2";
  fs::create_directories(other_temp);
  ui::Toolkit ui;
  ui::ScriptedPopups popups;
  ui.SetPopups(&popups);
  shell::App app;
  app.toolkit = &ui;
  app.settings.TempPath = dirs.temp.string();
  JobQueue queue(nullptr, nullptr);
  app.queue = &queue;
  testing::RecordingDesktop desktop;
  {
    shell::PipelineModule module(app, desktop);
    module.Install();
    for (auto& fn : app.hooks.registerCallbacks) fn(ui);
    app.mainPanel = ui.LoadPanel(0, ui::PANEL);
    for (auto& fn : app.hooks.mainPanelReady) fn(app);
    constexpr int kJobs = 4;
    for (int slot = 0; slot < kJobs; ++slot) {
      queue.slot(slot) = dirs.AddJob(slot, "MOVIE" + std::to_string(slot));
      queue.slot(slot).audioTarget = 448;  // an extraction step too
    }
    app.hooks.redrawQueue();
    ui.FireControl(app.mainPanel, ui::PANEL_GO, ui::Event::kCommit);

    // Save over and over while the worker runs, switching the folder and a font name (the
    // strings a racing reader would tear) each time.
    int saves = 0;
    const bool idle = ui.RunUntil(
        [&] {
          shell::CallMenuSettings(app);
          const int panel = ui.FindLoadedPanel(ui::PANEL_PREF);
          const bool odd = (++saves % 2) != 0;
          ui.SetCtrlVal(panel, ui::PANEL_PREF_TEMP_FOLDER, (odd ? other_temp : dirs.temp).string());
          ui.SetCtrlVal(panel, ui::PANEL_PREF_SOUND, std::string(odd ? 200 : 3, 'x'));
          shell::CallSettingsSave(app, panel);
          return queue.currentJob == -1 && !module.pipeline()->WorkerActive();
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(idle);
    EXPECT_GT(saves, kJobs);
    for (int slot = 0; slot < kJobs; ++slot) EXPECT_EQ(queue.StateOf(slot), JobState::Finished);
    app.hooks.stopWorkers();
  }
  unsetenv("KORVINDEL_PROGRAM_DIR");
}

}  // namespace
}  // namespace korvindel::job
