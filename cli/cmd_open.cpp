// korvindel-cli open / add: analyse a source, apply the user's choices the way the main panel
// takes them, print the source and target sections, and (add) press Add to Queue.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "korvindel/job/job_builder.h"
#include "korvindel/job/job_queue.h"
#include "korvindel/planning/target_medium.h"
#include "korvindel/planning/target_section.h"
#include "korvindel/shell/prerequisites.h"
#include "korvindel/shell/settings.h"
#include "korvindel/source/bluray_listing.h"
#include "korvindel/source/source_analysis.h"
#include "platform/registry_store.h"

extern char** environ;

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

// eac3to runs hidden: no input, its output discarded (shown in debug mode).
void RunTool(const std::vector<std::string>& args, bool debug) {
  if (args.empty()) return;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!debug) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return;  // a tool that cannot start leaves no log: the analysis says so
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix) {
  if (suffix.size() > text.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const char a = text[text.size() - suffix.size() + i];
    if (std::tolower(static_cast<unsigned char>(a)) != suffix[i]) return false;
  }
  return true;
}

// Everything the window would hold for one analysed source.
struct Session {
  shell::Settings settings;
  planning::TargetSettings target;
  source::SourceInfo source;
  source::SourceView view;
  planning::TargetSection section = planning::InitialTargetSection();
  planning::SourceSelection selection;
};

void PrintList(const char* name, const std::vector<std::string>& lines, int selected) {
  std::printf("%s:\n", name);
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    std::printf("  %c %s\n", i == selected ? '*' : ' ', lines[static_cast<std::size_t>(i)].c_str());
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

void PrintSections(const Session& s) {
  std::printf("SOURCE: %s\n", s.view.source.c_str());
  std::printf("PLAYLIST: %s\n", s.view.playlistCaption.c_str());
  PrintList("S_VIDEO", s.view.lines.video, s.selection.video);
  PrintList("S_AUDIO", s.view.lines.audio, s.selection.audio);
  PrintList("S_SUB", s.view.lines.subtitle,
            s.view.lines.subtitle.empty() ? -1 : s.selection.subtitle);
  std::printf("CAPITOLS:\n");
  std::string chapters = s.view.chapters;
  std::size_t start = 0;
  while (start < chapters.size()) {
    const std::size_t end = chapters.find('\n', start);
    std::printf("  %s\n", chapters.substr(start, end - start).c_str());
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::printf("OUT: %s\n", s.section.out.c_str());
  std::printf("MEDIA: %s\n", s.section.media.Label().c_str());
  std::string label = s.section.bitrateLabel;
  while (!label.empty() && label.front() == ' ') label.erase(label.begin());
  while (!label.empty() && label.back() == ' ') label.pop_back();
  std::printf("BITRATE: %d (%s)%s\n", s.section.bitrate, label.c_str(),
              s.section.bitrateDimmed ? " dimmed" : "");
  PrintRing("AUDIO", s.section.audio);
  PrintRing("SUBT", s.section.subtitle);
  std::printf("PRESETS: %s\n", s.section.preset.c_str());
  std::printf("INFO: %s [#%06X]\n", s.section.plan.infoText.c_str(), s.section.plan.infoColor);
}

source::AnalysisServices ServicesFor(const Session& s, bool debug) {
  source::AnalysisServices services;
  std::error_code ec;
  const std::string program_dir = fs::read_symlink("/proc/self/exe", ec).parent_path().string();
  services.eac3toPath = program_dir + "/eac3to/eac3to";
  services.tempPath = s.settings.TempPath;
  services.outPath = s.settings.OutPath;
  services.scrapeMode = static_cast<int>(s.settings.Scrape);
  services.runEac3to = [debug](const std::vector<std::string>& argv) { RunTool(argv, debug); };
  services.fileSize = [](const std::string& path) -> std::optional<std::uint64_t> {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) return std::nullopt;
    return size;
  };
  return services;
}

// Opens the source as the two open dialogs would, and runs the playlist selection with
// --playlist. Answers false (after saying why) when no source is analysed.
bool Analyse(CliContext& context, const Choices& c, Session& s) {
  std::error_code ec;
  if (!fs::exists(c.source, ec)) {
    std::fprintf(stderr, "korvindel-cli: no such file or folder: %s\n", c.source.c_str());
    return false;
  }
  const source::AnalysisServices services = ServicesFor(s, context.debug);
  if (fs::is_directory(c.source, ec) || EndsWithIgnoringCase(c.source, ".mpls")) {
    if (!fs::is_directory(c.source, ec)) s.source.openedFromMpls = 1;
    const source::OpenOutcome out = source::ListBluRay(c.source, s.source, services);
    if (out.kind == source::OpenOutcome::Kind::kFailed) {
      context.popups->Message("ERROR", out.errorText);
      return false;
    }
    if (out.kind == source::OpenOutcome::Kind::kChoosePlaylist) {
      std::printf("Playlist Selection: %s\n",
                  out.selectionInfo.empty()
                      ? "This Blu-Ray seems to contain several versions of the movie or multiangle"
                      : out.selectionInfo.c_str());
      bool listed = false;
      for (const source::PlaylistItem& item : out.items) {
        const std::string clips =
            source::PlaylistClipsText(s.source.Playlist(item.value).clipList.view()).value_or("");
        std::printf("  %d: %s  [%s]\n", item.value, item.text.c_str(), clips.c_str());
        listed = listed || (c.playlist && *c.playlist == item.value);
      }
      if (!c.playlist) {
        std::fprintf(stderr, "korvindel-cli: choose a playlist with --playlist N\n");
        return false;
      }
      if (!listed) {
        std::fprintf(stderr, "korvindel-cli: no playlist %d in the selection\n", *c.playlist);
        return false;
      }
      s.view = source::PlaylistGo(out.path, *c.playlist, s.source, services);
    } else {
      s.view = out.view;
    }
  } else {
    s.view = source::OpenStreamFile(c.source, s.source, services);
  }
  s.section.out = s.view.out;
  planning::ResetTargetAfterAnalysis(s.section, s.source, s.selection, s.target);
  return true;
}

// The choices in the order a user makes them; a choice the panels would not offer is refused.
bool ApplyChoices(const Choices& c, Session& s) {
  auto refuse = [](const std::string& why) {
    std::fprintf(stderr, "korvindel-cli: %s\n", why.c_str());
    return false;
  };
  if (c.mode3d) {
    if (!s.source.is3D) return refuse("--mode3d: the source is not a 3D title");
    s.source.mode3d = *c.mode3d;
    planning::On3DModeAccepted(s.section, s.source, s.selection, s.target);
  }
  if (c.media) {
    int index = s.section.media.IndexOfLabel(*c.media);
    if (index < 0) {
      const std::optional<int> number = ParseInt(*c.media);
      if (number && *number >= 0 && *number < planning::kMediaCount) index = *number;
    }
    if (index < 0) return refuse("--media: no target medium " + *c.media);
    s.section.media.selected = index;
    planning::OnMediaChosen(s.section, s.source, s.selection, s.target);
  }
  if (c.video) {
    if (*c.video < 0 || *c.video >= s.source.videoCount) return refuse("--video: no such track");
    s.selection.video = *c.video;
    planning::OnSourceVideoChosen(s.section, s.source, s.selection, s.target);
  }
  if (c.audio) {
    if (*c.audio < 0 || *c.audio >= s.source.audioCount) return refuse("--audio: no such track");
    s.selection.audio = *c.audio;
    planning::OnSourceAudioChosen(s.section, s.source, s.selection, s.target);
  }
  if (c.sub) {
    if (*c.sub < 0 || *c.sub >= s.source.subtitleCount) return refuse("--sub: no such track");
    s.selection.subtitle = *c.sub;
    planning::OnSourceSubtitleChosen(s.section, s.source, s.selection, s.target);
  }
  if (c.audioTarget) {
    if (!s.section.audio.SelectValue(*c.audioTarget)) {
      return refuse("--audio-target: " + std::to_string(*c.audioTarget) + " is not offered");
    }
    planning::OnTargetRingChosen(s.section, s.source, s.selection, s.target);
  }
  if (c.subTarget) {
    if (!s.section.subtitle.SelectValue(*c.subTarget)) {
      return refuse("--sub-target: " + std::to_string(*c.subTarget) + " is not offered");
    }
    planning::OnTargetRingChosen(s.section, s.source, s.selection, s.target);
  }
  // BITRATE is typed before the advanced options are applied: a size medium is judged again
  // only by their Apply, which is how a typed rate below the source's turns a planned remux
  // into a recode.
  if (c.bitrate) {
    if (s.section.bitrateDimmed) return refuse("--bitrate: the field is dimmed for this target");
    s.section.bitrate = *c.bitrate;
    planning::OnBitrateChanged(s.section, s.source, s.selection, s.target);
  }
  if (c.tune || c.resize720 || c.crop || c.x264) {
    planning::AdvancedDialog dialog = planning::OpenAdvancedOptions(
        s.section.advanced, s.source,
        {s.section.media.selected, s.section.bitrate, s.section.plan.videoUntouched});
    if (c.tune) {
      if (planning::TuneItems().IndexOfValue(*c.tune) < 0)
        return refuse("--tune: no tune " + *c.tune);
      dialog.tune = *c.tune;
    }
    if (c.resize720) {
      if (!dialog.resizeEnabled)
        return refuse("--resize720 is not available for this source and target");
      dialog.resize = 1;
    }
    if (c.crop) {
      if (!dialog.cropEnabled && *c.crop != 0) return refuse("--crop is only for MKV crf in 2D");
      if (planning::CropItems().IndexOfValue(*c.crop) < 0) return refuse("--crop: no such height");
      dialog.crop = *c.crop;
    }
    if (c.x264) dialog.params = *c.x264;
    planning::OnAdvancedApplied(s.section, planning::ApplyAdvancedOptions(dialog), s.source,
                                s.selection, s.target);
  }
  if (c.preset) s.section.preset = *c.preset;
  if (c.out) s.section.out = *c.out;
  return true;
}

int Prepare(CliContext& context, const char* command, Session& s,
            std::unique_ptr<platform::RegistryStore>& store) {
  Choices choices;
  if (!ParseChoices(context.args, &choices, command)) return kExitUsage;
  store = platform::RegistryStore::OpenDefault();
  shell::MachineIdentifier machine_id{};
  shell::LoadSettings(store.get(), *context.popups, shell::SettingsEnvironment::System(),
                      &s.settings, &machine_id);
  s.target = planning::TargetSettingsOf(s.settings);
  if (!Analyse(context, choices, s)) return kExitFailed;
  if (!ApplyChoices(choices, s)) return kExitUsage;
  PrintSections(s);
  return kExitOk;
}

int RunOpen(CliContext& context) {
  Session s;
  std::unique_ptr<platform::RegistryStore> store;
  return Prepare(context, "open", s, store);
}

int RunAdd(CliContext& context) {
  Session s;
  std::unique_ptr<platform::RegistryStore> store;
  const int prepared = Prepare(context, "add", s, store);
  if (prepared != kExitOk) return prepared;
  job::JobQueue queue(store.get(), context.popups);
  queue.LoadQueue();
  const shell::PrerequisiteEnvironment env = shell::PrerequisiteEnvironment::System();
  job::Prerequisites prerequisites;
  prerequisites.avisynth = shell::DetectAvisynth(env);
  prerequisites.dotNet4 = shell::DetectDotNet4(env);
  prerequisites.java = shell::DetectJava(env).has_value();
  const int slot = queue.FindFreeSlot();
  const job::AddJobOutcome out =
      job::AddToQueue(queue, s.source, s.section, s.selection, s.view.source, s.view.chapters,
                      s.settings, prerequisites, *context.popups);
  switch (out.result) {
    case job::AddJobResult::kAdded:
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
