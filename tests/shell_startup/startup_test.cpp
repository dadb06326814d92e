/*
 * Starts and ends the program under controlled conditions and checks when it may run, what it
 * shows and how it shuts down. Start returns nothing when the event loop may begin, or an exit
 * code when the program must stop; TearDown undoes a successful start, and the destructor does so
 * if the caller has not. The tests install hooks in app_ before Start, then fire menu, panel,
 * timer and signal events and count what the hooks receive. Two-instance tests use separate
 * toolkits and App objects that share one runtime folder, whose lock and socket decide who runs.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "korvindel/shell/instance_guard.h"
#include "korvindel/shell/settings_dialog.h"
#include "shell_fixture.h"

namespace korvindel::shell {
namespace {

using StartupTest = ShellFixture;

// The check stops at the first missing companion, reports it in one pop-up and returns -1 before
// any panel is loaded.
TEST_F(StartupTest, MissingCompanionFileStopsWithTheFatalTextAndNoWindow) {
  StartupOptions options = Options();
  std::vector<std::string> checked;
  options.companionPresent = [&](const CompanionFile& file) {
    checked.push_back(file.name);
    return file.name != "libmfx.so.1";
  };
  Startup startup(tk_, app_);
  EXPECT_EQ(startup.Start(options), std::optional<int>(-1));
  // Checked in order up to the first missing one, the last of the list here.
  std::vector<std::string> expected;
  // The recorded names equal the full list only because the file reported missing is its last
  // entry. A companion added after it would never be asked for, and this comparison would fail.
  for (const CompanionFile& file : DefaultCompanionFiles()) expected.push_back(file.name);
  EXPECT_EQ(checked, expected);
  ASSERT_EQ(popups_.asked().size(), 1u);
  EXPECT_EQ(popups_.asked()[0].title, "Korvindel");
  EXPECT_EQ(popups_.asked()[0].text, kFatalMissingFiles);
  EXPECT_TRUE(tk_.LoadedPanels().empty());
}

TEST_F(StartupTest, CompanionCheckLooksInTheProgramFolder) {
  std::filesystem::create_directories(root_ + "/bin");
  // The same lookup is made before and after the file exists, so the result has to come from the
  // folder passed in.
  const CompanionFile lunevault{CompanionFile::Where::kProgramFolder, "Lunevault.so"};
  EXPECT_FALSE(CompanionPresent(lunevault, root_ + "/bin"));
  { std::ofstream(root_ + "/bin/Lunevault.so") << "x"; }
  EXPECT_TRUE(CompanionPresent(lunevault, root_ + "/bin"));
  EXPECT_FALSE(CompanionPresent({CompanionFile::Where::kSystemLibrary, "libnot-there.so.9"}, ""));
}

TEST_F(StartupTest, StartShowsTheTitledMainWindowWithSettingsAndQueueApplied) {
  int redraws = 0;
  int banner_max = 0;
  int update_checks = 0;
  std::vector<std::string> order;
  // Hooks have to be in place before Start, which calls them on its way. This one must see a panel
  // whose menu already reflects the stored scrape mode, and the queue is redrawn after it.
  app_.hooks.mainPanelReady.push_back([&](App& app) {
    // The panel exists and carries the stored settings; the queue comes after.
    order.push_back(app.mainPanel != 0 &&
                            tk_.MenuChecked(app.mainMenuBar, ui::MENUBAR_OPTIONS_SCRAPE_1)
                        ? "ready"
                        : "too early");
  });
  app_.hooks.redrawQueue = [&] {
    ++redraws;
    order.push_back("redraw");
  };
  // Adds one only for the maximised state, so the total of 1 also rules out a second such refresh
  // during the start.
  app_.hooks.refreshBanner = [&](BannerState s) { banner_max += s == BannerState::kMax; };
  app_.hooks.startUpdateCheck = [&] { ++update_checks; };
  Startup startup(tk_, app_);
  ASSERT_EQ(startup.Start(Options()), std::nullopt);
  EXPECT_EQ(tk_.PanelTitle(app_.mainPanel), "Korvindel v2.1.7   (64-bit mode)");
  EXPECT_TRUE(tk_.FindPanel(app_.mainPanel)->visible);
  EXPECT_NE(app_.mainMenuBar, 0);
  // First run: the defaults were loaded and saved, and the stored Scrape mode is checked.
  EXPECT_EQ(app_.settings.Preset, "medium");
  EXPECT_TRUE(store_->KeyExists(platform::kProductKey));
  EXPECT_TRUE(tk_.MenuChecked(app_.mainMenuBar, ui::MENUBAR_OPTIONS_SCRAPE_1));
  EXPECT_EQ(tk_.GetString(app_.mainPanel, ui::PANEL_PRESETS), "medium");
  EXPECT_EQ(redraws, 1);
  EXPECT_EQ(order, (std::vector<std::string>{"ready", "redraw"}));
  EXPECT_EQ(banner_max, 1);
  EXPECT_EQ(update_checks, 1);
  EXPECT_EQ(startup.TearDown(), 0);
}

TEST_F(StartupTest, SecondInstanceIsRefusedAndRaisesTheFirst) {
  Startup first(tk_, app_);
  ASSERT_EQ(first.Start(Options()), std::nullopt);
  // With the window hidden, its later visibility can come only from the second instance's request.
  tk_.HidePanel(app_.mainPanel);

  ui::Toolkit tk2;
  ui::ScriptedPopups popups2;
  tk2.SetPopups(&popups2);
  App app2 = {};
  app2.settingsEnv = app_.settingsEnv;
  Startup second(tk2, app2);
  // Being refused is a normal end with exit code 0, unlike the -1 for missing companions. The
  // second toolkit must not have loaded a panel by then.
  EXPECT_EQ(second.Start(Options()), std::optional<int>(0));
  ASSERT_EQ(popups2.asked().size(), 1u);
  EXPECT_EQ(popups2.asked()[0].text, "Another instance of Korvindel is already running!");
  EXPECT_TRUE(tk2.LoadedPanels().empty());

  // The raise request arrives through the socket and is handled on the first loop.
  EXPECT_TRUE(tk_.RunUntil([&] { return tk_.FindPanel(app_.mainPanel)->visible; },
                           std::chrono::seconds(5)));
  first.TearDown();

  // Once the first instance has gone, a new start is allowed again.
  auto guard = InstanceGuard::Acquire(root_ + "/run", [] {});
  EXPECT_NE(guard, nullptr);
  // popups2 was declared after tk2 and is destroyed before it, so the toolkit must let go of the
  // pointer first.
  tk2.SetPopups(nullptr);
}

// Headless options set no shared lock between the two starts, so both succeed while alive
// together, each with its own main panel and without a question.
TEST_F(StartupTest, HeadlessStartsNeedNoCompanionsAndMayRunSideBySide) {
  Startup first(tk_, app_);
  ASSERT_EQ(first.Start(HeadlessStartupOptions()), std::nullopt);
  ui::Toolkit tk2;
  App app2 = {};
  app2.settingsEnv = app_.settingsEnv;
  Startup second(tk2, app2);
  EXPECT_EQ(second.Start(HeadlessStartupOptions()), std::nullopt);
  EXPECT_NE(tk2.FindPanel(app2.mainPanel), nullptr);
  EXPECT_TRUE(popups_.asked().empty());
}

// SIGKILL gives the child no chance to clean up, so this covers what a crash leaves behind: a lock
// that ends with the process and a socket file that does not.
TEST_F(StartupTest, LockOfAKilledInstanceIsFreeAgain) {
  const std::string run = root_ + "/run";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    std::unique_ptr<InstanceGuard> guard;
    while (!guard) guard = InstanceGuard::Acquire(run, [] {});
    (void)!::write(ready[1], "x", 1);
    ::pause();  // killed while holding the lock and the socket
    ::_exit(0);
  }
  char byte = 0;
  // Blocks until the child reports that it holds the lock; without this the parent could win the
  // race and the refusal below would mean nothing.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  // Kept in a variable and asserted only after the child has been killed and reaped, because a
  // failing assertion here would leave the test with the child still waiting.
  const bool refused = InstanceGuard::Acquire(run, [] {}) == nullptr;
  ::kill(child, SIGKILL);
  // Waiting for the child makes sure the process has really ended, and its lock with it, before
  // the next Acquire.
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(refused);
  // The stale socket file is replaced and a raise request reaches the new instance.
  std::atomic<int> raises{0};
  // The counter is atomic because the test thread only sleeps below, so the callback has to arrive
  // on another thread. It is declared before the guard and thus outlives the callback that refers
  // to it.
  auto guard = InstanceGuard::Acquire(run, [&] { ++raises; });
  ASSERT_NE(guard, nullptr);
  EXPECT_EQ(InstanceGuard::Acquire(run, [] {}), nullptr);
  // Polls for at most 200 times 10 ms, about two seconds.
  for (int i = 0; i < 200 && raises == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Exactly one: the earlier refused attempt was made while the killed child held the socket, so
  // it does not count here.
  EXPECT_EQ(raises, 1);
}

TEST_F(StartupTest, BannerTimerRefreshesByWindowStateEveryHalfHour) {
  std::vector<BannerState> refreshes;
  app_.hooks.refreshBanner = [&](BannerState s) { refreshes.push_back(s); };
  Startup startup(tk_, app_);
  ASSERT_EQ(startup.Start(Options()), std::nullopt);
  // Start has already refreshed the banner once; clearing leaves only what the timer adds.
  refreshes.clear();
  const auto now = std::chrono::steady_clock::now();
  // Time is passed in rather than waited for. The clock was read just after Start, so 29 minutes
  // falls short of the half hour and 31 lies past it.
  tk_.ServiceTimers(now + std::chrono::minutes(29));
  EXPECT_TRUE(refreshes.empty());
  tk_.SetPanelShowState(app_.mainPanel, kShowMinimized);
  tk_.ServiceTimers(now + std::chrono::minutes(31));
  EXPECT_EQ(refreshes, std::vector<BannerState>{BannerState::kMin});
  EXPECT_EQ(app_.lastShowState, kShowMinimized);
  startup.TearDown();
  tk_.ServiceTimers(now + std::chrono::hours(2));  // the timer went with the loop
  EXPECT_EQ(refreshes.size(), 1u);
}

// Runs each row through both ways out, the menu item and the button, which must ask and act alike.
TEST_F(StartupTest, ExitConfirmation) {
  struct Case {
    bool running;
    std::vector<std::string> answers;
    bool quits;
    int stops;
    size_t questions;
  };
  const Case cases[] = {
      {false, {}, true, 0, 0},      // no job: quits without a question
      {true, {"no"}, false, 0, 1},  // No keeps program and job
      {true, {"yes"}, true, 1, 1},  // Yes stops the job, then quits
  };
  for (const Case& c : cases) {
    for (const char* callback : {"CallMenuExit", "CallSalir"}) {
      SCOPED_TRACE(std::string(callback) + (c.running ? " running" : " idle"));
      ui::ScriptedPopups popups(c.answers);
      // The first row ends with a quit request and the second expects none, so each round needs a
      // toolkit without the last round's state.
      tk_.Reset();
      tk_.SetPopups(&popups);
      // The round before may have left slot 5 as the current job, which would make an idle row ask
      // its question.
      queue_->currentJob = -1;
      int stops = 0;
      app_.hooks.stopQueue = [&] { ++stops; };
      Startup startup(tk_, app_);
      ASSERT_EQ(startup.Start(Options()), std::nullopt);
      if (c.running) MarkJobRunning(5);
      if (std::string(callback) == "CallMenuExit") {
        tk_.FireMenu(app_.mainMenuBar, ui::MENUBAR_FILE_EXIT);
      } else {
        tk_.FireControl(app_.mainPanel, ui::PANEL_SALIR, ui::Event::kCommit);
      }
      EXPECT_EQ(tk_.QuitRequested(), c.quits);
      EXPECT_EQ(stops, c.stops);
      // Has to stop the test on a mismatch, since the title and text are read from the first entry
      // below.
      ASSERT_EQ(popups.asked().size(), c.questions);
      if (c.questions > 0) {
        EXPECT_EQ(popups.asked()[0].title, "Korvindel");
        EXPECT_EQ(popups.asked()[0].text,
                  "If you exit now will stop the current job.\n\nAre you sure?");
      }
      startup.TearDown();
      queue_->slot(5).StoreState(job::JobState::Empty);
    }
  }
  // The last round's pop-up object is gone, so the toolkit is pointed at the fixture's again.
  tk_.SetPopups(&popups_);
}

// Only the end-of-session message with a non-zero first parameter means the session is really
// closing. The job is then stopped and the program quits with no pop-up, unlike the exit menu,
// which asks first while a job runs.
TEST_F(StartupTest, EndOfSessionStopsTheRunningJobWithoutAsking) {
  int stops = 0;
  app_.hooks.stopQueue = [&] { ++stops; };
  Startup startup(tk_, app_);
  ASSERT_EQ(startup.Start(Options()), std::nullopt);
  MarkJobRunning(2);
  // Query-end-session and a zero first parameter are ignored.
  tk_.FirePanel(app_.mainPanel, ui::Event::kSystemMessage, {kMsgQueryEndSession, 0, 0});
  tk_.FirePanel(app_.mainPanel, ui::Event::kSystemMessage, {kMsgEndSession, 0, 0});
  EXPECT_FALSE(tk_.QuitRequested());
  tk_.FirePanel(app_.mainPanel, ui::Event::kSystemMessage, {kMsgEndSession, 1, 0});
  EXPECT_TRUE(tk_.QuitRequested());
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(popups_.asked().empty());
  startup.TearDown();
}

TEST_F(StartupTest, SigtermReachesTheMainPanelAsEndOfSession) {
  int stops = 0;
  app_.hooks.stopQueue = [&] { ++stops; };
  Startup startup(tk_, app_);
  ASSERT_EQ(startup.Start(Options()), std::nullopt);
  MarkJobRunning(0);
  ::raise(SIGTERM);
  // The loop gets up to five seconds to turn the signal into the panel's event. The condition is
  // never true, so it is not what ends the wait, and the checks below judge the outcome.
  tk_.RunUntil([] { return false; }, std::chrono::seconds(5));
  EXPECT_TRUE(tk_.QuitRequested());
  EXPECT_EQ(stops, 1);
  startup.TearDown();
}

TEST_F(StartupTest, RestoringAMinimisedWindowRefreshesTheBannerOnce) {
  std::vector<BannerState> refreshes;
  app_.hooks.refreshBanner = [&](BannerState s) { refreshes.push_back(s); };
  Startup startup(tk_, app_);
  ASSERT_EQ(startup.Start(Options()), std::nullopt);
  refreshes.clear();
  const int main = app_.mainPanel;
  // Sets the show state first, because the activation message itself doesn't carry it. The program
  // has to compare the state it finds with the one it remembered.
  auto activate = [&](int state) {
    tk_.SetPanelShowState(main, state);
    tk_.FirePanel(main, ui::Event::kSystemMessage, {kMsgActivate, 1, 0});
  };
  activate(kShowNormal);  // deactivated and back: nothing
  EXPECT_TRUE(refreshes.empty());
  activate(kShowMinimized);
  EXPECT_TRUE(refreshes.empty());
  // Only the step from minimised to normal refreshes: normal to normal and normal to minimised
  // both left the list empty.
  activate(kShowNormal);
  EXPECT_EQ(refreshes, std::vector<BannerState>{BannerState::kMax});
  // The notification icon's click opens the download address.
  int opens = 0;
  app_.hooks.openDownloadAddress = [&] { ++opens; };
  tk_.FirePanel(main, ui::Event::kSystemMessage, {kMsgNotifyIcon, 1, kNotifyBalloonClick});
  // A notification with a different second parameter leaves the count at the one from the balloon
  // click.
  tk_.FirePanel(main, ui::Event::kSystemMessage, {kMsgNotifyIcon, 1, 513});
  EXPECT_EQ(opens, 1);
  startup.TearDown();
}

TEST_F(StartupTest, TearDownStopsWorkersWhileTheQueueStillExists) {
  // Starts as false, so the test also fails if the hook is never called. It is declared outside
  // the inner block because the hook writes to it while the destructor runs.
  bool queue_alive_at_stop = false;
  app_.hooks.stopWorkers = [&] { queue_alive_at_stop = app_.queue != nullptr; };
  {
    Startup startup(tk_, app_);
    ASSERT_EQ(startup.Start(Options()), std::nullopt);
  }  // the destructor tears down when the caller did not
  EXPECT_TRUE(queue_alive_at_stop);
}

}  // namespace
}  // namespace korvindel::shell
