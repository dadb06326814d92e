// A pipeline wired as the program wires it, over fake tools installed below a temporary
// program folder, with a recording desktop and a private panel toolkit.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "korvindel/config/settings.h"
#include "korvindel/job/job_queue.h"
#include "korvindel/job/pipeline.h"
#include "korvindel/job/tool_runner.h"
#include "korvindel/shell/pipeline_module.h"
#include "korvindel/shell/queue_panel.h"
#include "platform/desktop.h"
#include "ui/toolkit.h"

namespace korvindel::job::testing {

namespace fs = std::filesystem;
using shell::QueuePanel;

// The overrides only record or count, so a test can read back what was asked of the desktop
// without any sound or shutdown. The vectors keep the calls in order, while awake holds just the
// last request.
class RecordingDesktop : public platform::Desktop {
 public:
  void SetTaskbarState(platform::TaskbarState s) override { states.push_back(s); }
  void SetTaskbarProgress(int value, int) override { progress.push_back(value); }
  void KeepAwake(bool on) override { awake = on; }
  bool PowerOff() override {
    ++power_offs;
    return true;
  }
  void PlaySound(const std::string& path) override { sounds.push_back(path); }
  void Open(const std::string& path) override { opened.push_back(path); }
  std::vector<platform::TaskbarState> states;
  std::vector<int> progress;
  bool awake = false;
  int power_offs = 0;
  std::vector<std::string> sounds, opened;
};

// Collects the progress bar's labels (the step titles) as they are set.
class TitleRecorder : public ui::ModelObserver {
 public:
  TitleRecorder(ui::Toolkit& ui, int panel) : ui_(ui), panel_(panel) {}
  void ControlChanged(int panel, int control, ui::Change what) override {
    if (panel == panel_ && control == ui::PANEL_BARRA && what == ui::Change::kLabel) {
      std::string label = ui_.GetLabel(panel_, ui::PANEL_BARRA);
      // The prefix test leaves out labels such as "Done!". A title set twice in a row is recorded
      // once, but one that comes back after another is recorded again.
      if (label.rfind("[STEP", 0) == 0 && (titles.empty() || titles.back() != label))
        titles.push_back(label);
    }
  }
  std::vector<std::string> titles;

 private:
  ui::Toolkit& ui_;
  int panel_;
};

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A test adds jobs, places control files, calls Start() and waits with RunUntilIdle() before it
// looks at the queue, the calls or the files. Keep only one Harness alive at a time, because the
// constructor sets environment variables for the whole process.
class Harness {
 public:
  explicit Harness(const std::string& name) {
    root = fs::path(KORVINDEL_TEST_BIN_DIR) / (name + "_" + std::to_string(getpid()));
    fs::remove_all(root);
    program = root / "prog";
    temp = root / "temp";
    out = root / "out";
    control = root / "control";
    for (const auto& d : {program, temp, out, control}) fs::create_directories(d);
    const fs::path fake = fs::path(KORVINDEL_TEST_BIN_DIR) / "fake_tool";
    for (const char* rel :
         {"eac3to/eac3to", "x264/x264", "x264/x264_x64", "Velkan", "tsMuxeR/1.10.6/tsMuxeR",
          "tsMuxeR/2.x/tsMuxeR", "mkvtoolnix/mkvmerge", "java/java"}) {
      fs::create_directories((program / rel).parent_path());
      fs::create_symlink(fake, program / rel);
    }
    setenv("FAKE_TOOL_DIR", control.c_str(), 1);
    // The queue's worker lock lives in the user's config folder: tests that run side by side
    // would take it from each other there.
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    settings.TempPath = temp.string();
    settings.SoundPath = "/snd/Finish.wav";
    panel = ui.LoadPanel(0, ui::PANEL);
    ui.LoadMenuBar(panel, ui::MENUBAR);
    ui.SetPopups(&popups);
    recorder = std::make_unique<TitleRecorder>(ui, panel);
    ui.AddObserver(recorder.get());
    queue = std::make_unique<JobQueue>(nullptr, &popups);
    view = std::make_unique<QueuePanel>(ui, panel, *queue, desktop);
    pipeline = std::make_unique<Pipeline>(*queue, runner, desktop, *view);
    pipeline->programDir = program.string();
    // The lambda captures this, so the Harness must stay where it was built. A test can replace it
    // with one that returns an empty path to act out a missing Java.
    pipeline->findJava = [this] { return (program / "java/java").string(); };
    ApplySettings();
    shell::RegisterPipelineCallbacks(ui, panel, *pipeline, *queue, *view);
  }
  ~Harness() {
    // The pipeline was built on the view and the queue, so it goes first. The recorder must leave
    // the toolkit while both still exist, and the folders are deleted once the pipeline that uses
    // them is gone.
    pipeline.reset();
    view.reset();
    ui.RemoveObserver(recorder.get());
    fs::remove_all(root);
  }

  // Hands `settings` to the pipeline, as the shell does after a change.
  void ApplySettings() { pipeline->SetSettings(JobSettingsOf(settings)); }
  void SetRunOptions(bool debug, bool sound) {
    RunOptions options = pipeline->CurrentRunOptions();
    options.debugMode = debug;
    options.soundOnFinish = sound;
    pipeline->SetRunOptions(options);
  }

  // A 2D job to AVCHD BD5 from a Blu-ray folder, no extraction, no subtitle.
  JobRecord& AddJob(int slot, const std::string& name = "MOVIE") {
    // This is the queue's own slot, not a copy, so a test adjusts the job by writing to the
    // returned record before Start().
    JobRecord& j = queue->slot(slot);
    ClearRecord(j);
    j.state = static_cast<int32_t>(JobState::Pending);
    j.medium = 0;
    j.videoRate = 3200;
    // A tool at frame 24 of these 48 gives the bar value 500 that the cancel test expects.
    j.frameCount = 48;
    SetText(j.videoCodec, "AVC");
    SetText(j.outputName, name);
    SetText(j.sourcePath, (root / "BD/BDMV/STREAM/00100.m2ts").string());
    SetText(j.discRoot, (root / "BD").string());
    SetText(j.outputPath, (out / name).string());
    SetText(j.x264Fps, "24000/1001");
    SetText(j.fpsText, "23.976");
    SetText(j.audioCodecId, "A_AC3");
    SetText(j.audioLanguage, "eng");
    SetText(j.subtitleCodecId, "S_HDMV/PGS");
    SetText(j.subtitleLanguage, "eng");
    SetText(j.x264Preset, "ultrafast");
    SetText(j.x264Tune, "none");
    SetText(j.playlistFile, "00800.mpls");
    j.videoTrackNo = 2;
    j.audioTrackNo = 3;
    j.subtitleTrackNo = 4;
    return j;
  }

  void Control(const std::string& file, const std::string& text = "") {
    std::ofstream(control / file) << text;
  }
  void Uncontrol(const std::string& file) { fs::remove(control / file); }

  // The value -1 means no current job. The worker must have ended too, or a test could check its
  // results while the worker is still active.
  bool Idle() const { return queue->currentJob.load() == -1 && !pipeline->WorkerActive(); }
  bool RunUntilIdle(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    // On success the posted work is drained before the test looks at labels and titles, and the
    // comma makes the result true. On a timeout nothing is drained and the result is false.
    return ui.RunUntil([this] { return Idle(); }, timeout) && (ui.DrainPosted(), true);
  }
  bool WaitForFile(const fs::path& p) {
    return ui.RunUntil([&] { return fs::exists(p); }, std::chrono::seconds(20));
  }
  void Start() {
    // Settings that a test changed after construction take effect here. The commit on the button
    // only sets the queue going, so the caller has to wait for the result.
    ApplySettings();
    view->RedrawQueue();
    ui.FireControl(panel, ui::PANEL_GO, ui::Event::kCommit);
  }

  // Tool calls as "NAME ARG ARG ...", one per call, since the last Calls().
  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    std::istringstream in(ReadFile(control / "calls.log"));
    for (std::string line; std::getline(in, line);) {
      for (auto& c : line)
        if (c == '\t') c = ' ';
      calls.push_back(line);
    }
    fs::remove(control / "calls.log");
    return calls;
  }
  // Just the tool names of the calls.
  std::vector<std::string> Tools() {
    std::vector<std::string> tools;
    // Calls() empties the log, so take either it or Tools() for a given run, not both. A line
    // without arguments has no space: find() gives npos and the whole line is the name.
    for (const auto& c : Calls()) tools.push_back(c.substr(0, c.find(' ')));
    return tools;
  }
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(temp))
      names.push_back(e.path().filename().string());
    // Directory order is unspecified. Sorting by byte value puts capitals first, so
    // "MOVIE.job_1.ac3" comes before "error_log.txt".
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root, program, temp, out, control;
  config::Settings settings;
  // Members are destroyed in reverse order, so the toolkit, popups and desktop must stay declared
  // above the queue, view and pipeline that are built on them.
  ui::Toolkit ui;
  // The toolkit and the queue were given its address, so tests assign new answers to this object
  // instead of passing in another one.
  ui::ScriptedPopups popups;
  int panel = 0;
  RecordingDesktop desktop;
  std::unique_ptr<TitleRecorder> recorder;
  std::unique_ptr<JobQueue> queue;
  ToolRunner runner;
  std::unique_ptr<QueuePanel> view;
  std::unique_ptr<Pipeline> pipeline;
};

}  // namespace korvindel::job::testing
