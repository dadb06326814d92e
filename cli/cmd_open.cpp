// korvindel-cli open / add: the window's main panel without a window. The source is opened
// through the same source-section callbacks, the choices are made on the same controls, the
// sections are printed from them, and (add) Add to Queue is pressed.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "cli/cli_command.h"
#include "korvindel/job/job_builder.h"
#include "korvindel/job/job_queue.h"
#include "korvindel/planning/target_medium.h"
#include "korvindel/planning/target_section.h"
#include "korvindel/shell/app.h"
#include "korvindel/shell/main_panel_road.h"
#include "korvindel/shell/settings.h"
#include "korvindel/source/bluray_listing.h"
#include "korvindel/source/mode3d_choice.h"
#include "platform/registry_store.h"
#include "platform/user_paths.h"
#include "ui/panel_ids.h"
#include "ui/toolkit.h"

namespace korvindel::cli {
namespace {

namespace fs = std::filesystem;

constexpr int kExitFailed = 1;

// The choices of open/add, as the user would make them on the panels.
struct Choices {
  std::string source;
  std::optional<int> playlist;
  std::optional<int> mode3d;
  std::optional<std::string> media;
  std::optional<int> video, audio, sub, audioTarget, subTarget, bitrate, crop;
  std::optional<std::string> preset, tune, x264, out;
  bool resize720 = false;
};

std::optional<int> ParseInt(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < -2147483647L || value > 2147483647L) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

std::optional<int> ParseMode3d(const std::string& text) {
  if (text == "2d") return 0;
  if (text == "sbs") return 1;
  if (text == "tab") return 3;
  if (text == "mvc") return 10;
  return std::nullopt;
}

bool ParseChoices(const std::vector<std::string>& args, Choices* c, const char* command) {
  auto fail = [&](const std::string& why) {
    std::fprintf(stderr, "korvindel-cli %s: %s\n", command, why.c_str());
    return false;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) != 0) {
      if (!c->source.empty()) return fail("more than one source: " + a);
      c->source = a;
      continue;
    }
    if (a == "--resize720") {
      c->resize720 = true;
      continue;
    }
    if (i + 1 >= args.size()) return fail(a + " needs a value");
    const std::string& v = args[++i];
    auto number = [&](std::optional<int>* field) {
      *field = ParseInt(v);
      return field->has_value() || fail("not a number for " + a + ": " + v);
    };
    if (a == "--playlist") {
      if (!number(&c->playlist)) return false;
    } else if (a == "--mode3d") {
      c->mode3d = ParseMode3d(v);
      if (!c->mode3d) return fail("--mode3d takes 2d, sbs, tab or mvc");
    } else if (a == "--media") {
      c->media = v;
    } else if (a == "--video") {
      if (!number(&c->video)) return false;
    } else if (a == "--audio") {
      if (!number(&c->audio)) return false;
    } else if (a == "--sub") {
      if (!number(&c->sub)) return false;
    } else if (a == "--audio-target") {
      if (!number(&c->audioTarget)) return false;
    } else if (a == "--sub-target") {
      if (!number(&c->subTarget)) return false;
    } else if (a == "--bitrate") {
      if (!number(&c->bitrate)) return false;
    } else if (a == "--crop") {
      if (!number(&c->crop)) return false;
    } else if (a == "--preset") {
      c->preset = v;
    } else if (a == "--tune") {
      c->tune = v;
    } else if (a == "--x264") {
      c->x264 = v;
    } else if (a == "--out") {
      c->out = v;
    } else {
      return fail("unknown choice " + a);
    }
  }
  if (c->source.empty()) return fail("no source given");
  return true;
}

// The window's main panel without a window: the same source and target sections and their
// callbacks, on a headless toolkit whose pop-ups the command line answers.
struct Session {
  ui::Toolkit tk;
  shell::App app;
  std::unique_ptr<shell::MainPanelRoad> road;
  int main = 0;

  explicit Session(ui::Popups& popups) {
    tk.SetPopups(&popups);
    app.toolkit = &tk;
    road = std::make_unique<shell::MainPanelRoad>(tk, app, platform::ProgramDir());
    road->Install();
    for (const auto& add : app.hooks.registerCallbacks) add(tk);
    main = tk.LoadPanel(0, ui::PANEL);
    app.mainPanel = main;
    for (const auto& ready : app.hooks.mainPanelReady) ready(app);
  }
  ~Session() { tk.SetPopups(nullptr); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  source::SourceInfo& source() { return road->source(); }
  const planning::TargetSection& section() const { return road->target().section(); }
};

void PrintList(Session& s, const char* name, int control) {
  std::printf("%s:\n", name);
  const int selected = s.tk.GetCtrlIndex(s.main, control);
  for (int i = 0; i < s.tk.ItemCount(s.main, control); ++i) {
    std::printf("  %c %s\n", i == selected ? '*' : ' ', s.tk.ItemLabel(s.main, control, i).c_str());
  }
}

template <typename T>
void PrintRing(const char* name, const planning::Ring<T>& ring) {
  std::printf("%s:\n", name);
  for (int i = 0; i < static_cast<int>(ring.items.size()); ++i) {
    std::printf("  %c %s\n", i == ring.selected ? '*' : ' ',
                ring.items[static_cast<std::size_t>(i)].label.c_str());
  }
}

void PrintSections(Session& s) {
  const planning::TargetSection& section = s.section();
  std::printf("SOURCE: %s\n", s.tk.GetString(s.main, ui::PANEL_SOURCE).c_str());
  std::printf("PLAYLIST: %s\n", s.tk.GetString(s.main, ui::PANEL_PLAYLIST).c_str());
  PrintList(s, "S_VIDEO", ui::PANEL_S_VIDEO);
  PrintList(s, "S_AUDIO", ui::PANEL_S_AUDIO);
  PrintList(s, "S_SUB", ui::PANEL_S_SUB);
  std::printf("CAPITOLS:\n");
  const std::string chapters = s.tk.GetString(s.main, ui::PANEL_CAPITOLS);
  std::size_t start = 0;
  while (start < chapters.size()) {
    const std::size_t end = chapters.find('\n', start);
    std::printf("  %s\n", chapters.substr(start, end - start).c_str());
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::printf("OUT: %s\n", s.tk.GetString(s.main, ui::PANEL_OUT).c_str());
  std::printf("MEDIA: %s\n", section.media.Label().c_str());
  std::string label = section.bitrateLabel;
  while (!label.empty() && label.front() == ' ') label.erase(label.begin());
  while (!label.empty() && label.back() == ' ') label.pop_back();
  std::printf("BITRATE: %d (%s)%s\n", s.tk.GetInt(s.main, ui::PANEL_BITRATE), label.c_str(),
              section.bitrateDimmed ? " dimmed" : "");
  PrintRing("AUDIO", section.audio);
  PrintRing("SUBT", section.subtitle);
  const int preset = s.tk.GetCtrlIndex(s.main, ui::PANEL_PRESETS);
  std::printf("PRESETS: %s\n", s.tk.ItemLabel(s.main, ui::PANEL_PRESETS, preset).c_str());
  std::printf("INFO: %s [#%06X]\n", section.plan.infoText.c_str(), section.plan.infoColor);
}

// Opens the source as the two open dialogs would, and answers the playlist selection with
// --playlist. Answers false (after saying why) when no source is analysed.
bool Analyse(const Choices& c, Session& s) {
  std::error_code ec;
  if (!fs::exists(c.source, ec)) {
    std::fprintf(stderr, "korvindel-cli: no such file or folder: %s\n", c.source.c_str());
    return false;
  }
  source::SourceOpening& opening = s.road->opening();
  if (fs::is_directory(c.source, ec)) {
    opening.OpenBluRayFolderPath(c.source);
  } else {
    opening.OpenVideoFilePath(c.source);
  }
  if (const int multi = opening.multiPanel(); multi != 0) {
    const std::string info = s.tk.GetString(multi, ui::PANEL_MULT_INFO);
    std::printf("Playlist Selection: %s\n",
                info.empty()
                    ? "This Blu-Ray seems to contain several versions of the movie or multiangle"
                    : info.c_str());
    for (int i = 0; i < s.tk.ItemCount(multi, ui::PANEL_MULT_PLAYLIST); ++i) {
      const ui::Value value = s.tk.ItemValue(multi, ui::PANEL_MULT_PLAYLIST, i);
      const int entry = std::holds_alternative<int>(value) ? std::get<int>(value) : 0;
      const std::string clips =
          source::PlaylistClipsText(s.source().Playlist(entry).clipList.view()).value_or("");
      std::printf("  %d: %s  [%s]\n", entry,
                  s.tk.ItemLabel(multi, ui::PANEL_MULT_PLAYLIST, i).c_str(), clips.c_str());
    }
    if (!c.playlist) {
      std::fprintf(stderr, "korvindel-cli: choose a playlist with --playlist N\n");
      return false;
    }
    if (!opening.ChoosePlaylist(*c.playlist)) {
      std::fprintf(stderr, "korvindel-cli: no playlist %d in the selection\n", *c.playlist);
      return false;
    }
  }
  return !s.tk.GetString(s.main, ui::PANEL_SOURCE).empty();
}

// The choices in the order a user makes them, each as the control's own act; a choice the
// panels would not offer is refused.
bool ApplyChoices(const Choices& c, Session& s) {
  auto refuse = [](const std::string& why) {
    std::fprintf(stderr, "korvindel-cli: %s\n", why.c_str());
    return false;
  };
  auto choose = [&s](int control, int index) {
    s.tk.SetCtrlIndex(s.main, control, index);
    s.tk.FireControl(s.main, control, ui::Event::kCommit);
  };
  const source::SourceInfo& source = s.source();
  if (c.mode3d) {
    if (!source.is3D) return refuse("--mode3d: the source is not a 3D title");
    const std::optional<source::Mode3dButton> button = source::ButtonFor3DMode(*c.mode3d);
    if (!button) return refuse("--mode3d: no such mode");
    if (s.tk.FindLoadedPanel(ui::MODE3D) == 0) s.road->opening().Show3DModePanel();
    s.road->opening().ChooseMode3D(*button);
  }
  if (c.media) {
    int index = s.section().media.IndexOfLabel(*c.media);
    if (index < 0) {
      const std::optional<int> number = ParseInt(*c.media);
      if (number && *number >= 0 && *number < planning::kMediaCount) index = *number;
    }
    if (index < 0) return refuse("--media: no target medium " + *c.media);
    choose(ui::PANEL_MEDIA, index);
  }
  const std::tuple<const std::optional<int>&, int, int, const char*> rows[] = {
      {c.video, source.videoCount, ui::PANEL_S_VIDEO, "--video"},
      {c.audio, source.audioCount, ui::PANEL_S_AUDIO, "--audio"},
      {c.sub, source.subtitleCount, ui::PANEL_S_SUB, "--sub"}};
  for (const auto& [choice, count, control, name] : rows) {
    if (!choice) continue;
    if (*choice < 0 || *choice >= count) return refuse(std::string(name) + ": no such track");
    choose(control, *choice);
  }
  const std::tuple<const std::optional<int>&, int, const char*> targets[] = {
      {c.audioTarget, ui::PANEL_AUDIO, "--audio-target"},
      {c.subTarget, ui::PANEL_SUBT, "--sub-target"}};
  for (const auto& [choice, control, name] : targets) {
    if (!choice) continue;
    const int index = s.tk.FindItemByValue(s.main, control, *choice);
    if (index < 0) {
      return refuse(std::string(name) + ": " + std::to_string(*choice) + " is not offered");
    }
    choose(control, index);
  }
  // BITRATE is typed before the advanced options are applied: a size medium is judged again
  // only by their Apply, which is how a typed rate below the source's turns a planned remux
  // into a recode.
  if (c.bitrate) {
    if (s.tk.IsDimmed(s.main, ui::PANEL_BITRATE)) {
      return refuse("--bitrate: the field is dimmed for this target");
    }
    s.tk.SetCtrlVal(s.main, ui::PANEL_BITRATE, *c.bitrate);
    s.tk.FireControl(s.main, ui::PANEL_BITRATE, ui::Event::kCommit);
  }
  if (c.tune || c.resize720 || c.crop || c.x264) {
    // A typed rate below the source's turns a remux into a re-encode only at the advanced
    // options' Apply, and the resize box is dimmed for a remux: apply once first, as a user
    // ticks the box only after that Apply.
    if (c.bitrate && c.resize720) {
      s.tk.FireControl(s.main, ui::PANEL_ADVANCED, ui::Event::kCommit);
      if (const int first = s.tk.FindLoadedPanel(ui::P_ADVANCED); first != 0)
        s.tk.FireControl(first, ui::P_ADVANCED_APPLY, ui::Event::kCommit);
    }
    s.tk.FireControl(s.main, ui::PANEL_ADVANCED, ui::Event::kCommit);
    const int panel = s.tk.FindLoadedPanel(ui::P_ADVANCED);
    if (panel == 0) return refuse("the advanced options are not available");
    if (c.tune) {
      const int index = s.tk.FindItemByValue(panel, ui::P_ADVANCED_TUNE, *c.tune);
      if (index < 0) return refuse("--tune: no tune " + *c.tune);
      s.tk.SetCtrlIndex(panel, ui::P_ADVANCED_TUNE, index);
    }
    if (c.resize720) {
      if (s.tk.IsDimmed(panel, ui::P_ADVANCED_RESIZE))
        return refuse("--resize720 is not available for this source and target");
      s.tk.SetCtrlVal(panel, ui::P_ADVANCED_RESIZE, 1);
    }
    if (c.crop) {
      if (s.tk.IsDimmed(panel, ui::P_ADVANCED_CROP) && *c.crop != 0)
        return refuse("--crop is only for MKV crf in 2D");
      const int index = s.tk.FindItemByValue(panel, ui::P_ADVANCED_CROP, *c.crop);
      if (index < 0) return refuse("--crop: no such height");
      s.tk.SetCtrlIndex(panel, ui::P_ADVANCED_CROP, index);
    }
    if (c.x264) s.tk.SetCtrlVal(panel, ui::P_ADVANCED_PARAM, *c.x264);
    s.tk.FireControl(panel, ui::P_ADVANCED_APPLY, ui::Event::kCommit);
  }
  if (c.preset) {
    const int index = s.tk.FindItemByValue(s.main, ui::PANEL_PRESETS, *c.preset);
    if (index < 0) return refuse("--preset: no preset " + *c.preset);
    s.tk.SetCtrlIndex(s.main, ui::PANEL_PRESETS, index);
  }
  if (c.out) s.tk.SetCtrlVal(s.main, ui::PANEL_OUT, *c.out);
  return true;
}

int Prepare(CliContext& context, const char* command, Session& s,
            std::unique_ptr<platform::RegistryStore>& store) {
  Choices choices;
  if (!ParseChoices(context.args, &choices, command)) return kExitUsage;
  store = platform::RegistryStore::OpenDefault();
  s.app.store = store.get();
  s.app.settingsEnv = shell::SettingsEnvironment::System();
  shell::LoadSettings(store.get(), *context.popups, s.app.settingsEnv, &s.app.settings,
                      &s.app.machineId);
  if (!Analyse(choices, s)) return kExitFailed;
  if (!ApplyChoices(choices, s)) return kExitUsage;
  PrintSections(s);
  return kExitOk;
}

int RunOpen(CliContext& context) {
  Session s(*context.popups);
  std::unique_ptr<platform::RegistryStore> store;
  return Prepare(context, "open", s, store);
}

int RunAdd(CliContext& context) {
  Session s(*context.popups);
  std::unique_ptr<platform::RegistryStore> store;
  const int prepared = Prepare(context, "add", s, store);
  if (prepared != kExitOk) return prepared;
  job::JobQueue queue(store.get(), context.popups);
  queue.LoadQueue();
  s.app.queue = &queue;
  const int slot = queue.FindFreeSlot();
  switch (s.road->target().AddJob()) {
    case job::AddJobResult::kAdded:
      if (queue.LastSaveFailed()) {
        std::fprintf(stderr, "korvindel-cli: the queue could not be saved to %s; nothing added\n",
                     store ? store->path().c_str() : "the settings store");
        return kExitStoreFailed;
      }
      std::printf("ADDED: slot %d\n", slot);
      return kExitOk;
    case job::AddJobResult::kScanFirst:
      std::fprintf(stderr, "korvindel-cli add: scan the source's bitrates first\n");
      return kExitFailed;
    case job::AddJobResult::kRefused:
      break;
  }
  return kExitFailed;
}

const CommandRegistrar kOpen(
    "open", "open SOURCE [choices]    analyse and print the source and target sections", RunOpen);
const CommandRegistrar kAdd("add",
                            "add SOURCE [choices]     analyse, apply the choices, Add to Queue",
                            RunAdd);

}  // namespace
}  // namespace korvindel::cli

// The analysis binds libmediainfo for each reading and unloads it afterwards; the library's
// own start-up allocations are then unreachable, which is the library's affair, not ours
// (a sanitizer build of the command line would otherwise fail every open).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libmediainfo.so\n";
}
