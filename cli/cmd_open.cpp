// korvindel-cli open / add: the window's main panel without a window. The source is opened,
// the choices are made and the sections are read through the same session the window's panels
// call, and (add) Add to Queue is pressed.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "cli/cli_command.h"
#include "cli/scan_printer.h"
#include "korvindel/config/network_services.h"
#include "korvindel/config/prerequisites.h"
#include "korvindel/config/settings.h"
#include "korvindel/job/job_builder.h"
#include "korvindel/job/job_queue.h"
#include "korvindel/lookup/imdb_lookup.h"
#include "korvindel/planning/target_medium.h"
#include "korvindel/session/session.h"
#include "korvindel/source/mode3d_choice.h"
#include "platform/registry_store.h"
#include "platform/user_paths.h"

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
  std::optional<int> video, audio, sub, audioTarget, subTarget, bitrate, crop, scrape;
  std::optional<std::string> preset, tune, x264, out;
  bool resize720 = false;
  bool scan = false;  // scan the bitrates before the choices are made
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

// The open dialogs give whole paths, and a job keeps its source's path for a start from any
// folder: a relative SOURCE is taken from the current folder now. Links are kept as typed.
std::string AbsoluteSource(const std::string& typed) {
  std::error_code ec;
  std::string path = fs::absolute(typed, ec).lexically_normal().string();
  if (ec) return typed;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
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
    if (a == "--scan") {
      c->scan = true;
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
    } else if (a == "--scrape") {
      if (!number(&c->scrape)) return false;
      if (*c->scrape < 0 || *c->scrape > 5) return fail("--scrape takes a naming mode 0 to 5");
    } else {
      return fail("unknown choice " + a);
    }
  }
  if (c->source.empty()) return fail("no source given");
  c->source = AbsoluteSource(c->source);
  return true;
}

// The settings, the store and the session of one command.
struct Context {
  std::unique_ptr<platform::RegistryStore> store;
  config::Settings settings;
  config::MachineIdentifier machineId{};
  std::unique_ptr<session::Session> session;
};

void PrintLines(const char* name, const std::vector<std::string>& lines, int selected) {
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

void PrintSections(const session::Session& s) {
  const planning::TargetSection& section = s.section();
  const source::SourceView& view = s.view();
  std::printf("SOURCE: %s\n", view.source.c_str());
  std::printf("PLAYLIST: %s\n", view.playlistCaption.c_str());
  PrintLines("S_VIDEO", view.lines.video, s.selection().video);
  PrintLines("S_AUDIO", view.lines.audio, s.selection().audio);
  PrintLines("S_SUB", view.lines.subtitle, s.selection().subtitle);
  std::printf("CAPITOLS:\n");
  const std::string& chapters = s.chapters();
  std::size_t start = 0;
  while (start < chapters.size()) {
    const std::size_t end = chapters.find('\n', start);
    std::printf("  %s\n", chapters.substr(start, end - start).c_str());
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::printf("OUT: %s\n", section.out.c_str());
  std::printf("MEDIA: %s\n", section.media.Label().c_str());
  std::string label = section.bitrateLabel;
  while (!label.empty() && label.front() == ' ') label.erase(label.begin());
  while (!label.empty() && label.back() == ' ') label.pop_back();
  std::printf("BITRATE: %d (%s)%s\n", section.bitrate, label.c_str(),
              section.bitrateDimmed ? " dimmed" : "");
  PrintRing("AUDIO", section.audio);
  PrintRing("SUBT", section.subtitle);
  std::printf("PRESETS: %s\n", section.preset.c_str());
  std::printf("INFO: %s [#%06X]\n", section.plan.infoText.c_str(), section.plan.infoColor);
}

// Opens the source as the two open dialogs would, and answers the playlist selection with
// --playlist. Answers false (after saying why) when no source is analysed.
bool Analyse(const Choices& c, session::Session& s) {
  std::error_code ec;
  if (!fs::exists(c.source, ec)) {
    std::fprintf(stderr, "korvindel-cli: no such file or folder: %s\n", c.source.c_str());
    return false;
  }
  const session::OpenStep step =
      fs::is_directory(c.source, ec) ? s.OpenFolder(c.source) : s.OpenFile(c.source);
  if (step == session::OpenStep::kChoosePlaylist) {
    const source::OpenOutcome& choice = s.sourceModel().choice();
    std::printf("Playlist Selection: %s\n",
                choice.selectionInfo.empty()
                    ? "This Blu-Ray seems to contain several versions of the movie or multiangle"
                    : choice.selectionInfo.c_str());
    bool offered = false;
    for (const source::PlaylistItem& item : choice.items) {
      std::printf("  %d: %s  [%s]\n", item.value, item.text.c_str(),
                  s.sourceModel().PlaylistClips(item.value).c_str());
      offered |= c.playlist && item.value == *c.playlist;
    }
    if (!c.playlist) {
      std::fprintf(stderr, "korvindel-cli: choose a playlist with --playlist N\n");
      return false;
    }
    if (!offered) {
      std::fprintf(stderr, "korvindel-cli: no playlist %d in the selection\n", *c.playlist);
      return false;
    }
    s.ChoosePlaylist(*c.playlist);
  }
  // The window shows the looked-up name when it arrives; the command line waits for it.
  s.FinishTitleLookup();
  return !s.view().source.empty();
}

// The choices in the order a user makes them; a choice the window would not offer is refused.
bool ApplyChoices(const Choices& c, session::Session& s) {
  auto refuse = [](const std::string& why) {
    std::fprintf(stderr, "korvindel-cli: %s\n", why.c_str());
    return false;
  };
  const source::SourceInfo& source = s.source();
  if (c.mode3d) {
    if (!source.is3D) return refuse("--mode3d: the source is not a 3D title");
    const std::optional<source::Mode3dButton> button = source::ButtonFor3DMode(*c.mode3d);
    if (!button) return refuse("--mode3d: no such mode");
    s.Choose3DMode(*button);
  }
  if (c.media) {
    int index = s.section().media.IndexOfLabel(*c.media);
    if (index < 0) {
      const std::optional<int> number = ParseInt(*c.media);
      if (number && *number >= 0 && *number < planning::kMediaCount) index = *number;
    }
    if (index < 0) return refuse("--media: no target medium " + *c.media);
    s.ChooseMedium(index);
  }
  using Choose = void (session::Session::*)(int);
  const std::tuple<const std::optional<int>&, int, Choose, const char*> rows[] = {
      {c.video, source.videoCount, &session::Session::ChooseVideoTrack, "--video"},
      {c.audio, source.audioCount, &session::Session::ChooseAudioTrack, "--audio"},
      {c.sub, source.subtitleCount, &session::Session::ChooseSubtitleTrack, "--sub"}};
  for (const auto& [choice, count, choose, name] : rows) {
    if (!choice) continue;
    if (*choice < 0 || *choice >= count) return refuse(std::string(name) + ": no such track");
    (s.*choose)(*choice);
  }
  const std::tuple<const std::optional<int>&, const planning::Ring<int>&, Choose, const char*>
      targets[] = {{c.audioTarget, s.section().audio, &session::Session::ChooseAudioTarget,
                    "--audio-target"},
                   {c.subTarget, s.section().subtitle, &session::Session::ChooseSubtitleTarget,
                    "--sub-target"}};
  for (const auto& [choice, ring, choose, name] : targets) {
    if (!choice) continue;
    int index = -1;
    for (int i = 0; i < static_cast<int>(ring.items.size()) && index < 0; ++i) {
      if (ring.items[static_cast<std::size_t>(i)].value == *choice) index = i;
    }
    if (index < 0) {
      return refuse(std::string(name) + ": " + std::to_string(*choice) + " is not offered");
    }
    (s.*choose)(index);
  }
  // BITRATE is typed before the advanced options are applied: a size medium is judged again
  // only by their Apply, which is how a typed rate below the source's turns a planned remux
  // into a recode.
  if (c.bitrate) {
    if (s.section().bitrateDimmed) return refuse("--bitrate: the field is dimmed for this target");
    s.SetBitrate(*c.bitrate);
  }
  if (c.tune || c.resize720 || c.crop || c.x264) {
    if (s.view().source.empty()) return refuse("the advanced options are not available");
    // A typed rate below the source's turns a remux into a re-encode only at the advanced
    // options' Apply, and resizing is not offered for a remux: apply once first, as a user
    // ticks the box only after that Apply.
    if (c.bitrate && c.resize720) s.ApplyAdvanced(s.AdvancedDialog());
    planning::AdvancedDialog dialog = s.AdvancedDialog();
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
    s.ApplyAdvanced(dialog);
  }
  if (c.preset) {
    bool known = false;
    for (std::string_view preset : session::X264Presets()) known |= preset == *c.preset;
    if (!known) return refuse("--preset: no preset " + *c.preset);
    s.SetPreset(*c.preset);
  }
  if (c.out) s.SetOutput(*c.out);
  return true;
}

int Prepare(CliContext& context, const char* command, Context& ctx, bool scan = false) {
  Choices choices;
  if (!ParseChoices(context.args, &choices, command)) return kExitUsage;
  choices.scan |= scan;
  ctx.store = platform::RegistryStore::OpenDefault();
  const config::SettingsEnvironment env = config::SettingsEnvironment::System();
  config::LoadSettings(ctx.store.get(), *context.popups, env, &ctx.settings, &ctx.machineId);
  // For this call only: the stored mode stays as it is.
  if (choices.scrape) ctx.settings.Scrape = static_cast<uint32_t>(*choices.scrape);
  platform::UserQuestions* questions = context.popups;
  ctx.session = std::make_unique<session::Session>(
      ctx.settings, platform::ProgramDir(),
      [questions]() -> platform::UserQuestions& { return *questions; });
  const config::ServiceAddress titles = config::ImdbService(env);
  ctx.session->SetTitleLookup([titles](const std::atomic<bool>* cancel) {
    return lookup::NetworkTitleLookup(titles, {}, cancel);
  });
  if (!Analyse(choices, *ctx.session)) return kExitFailed;
  // The scan's end picks the default tracks again; scanning first keeps the user's choices.
  if (choices.scan && !ScanSource(*ctx.session, *context.popups)) return kExitFailed;
  if (!ApplyChoices(choices, *ctx.session)) return kExitUsage;
  PrintSections(*ctx.session);
  return kExitOk;
}

int RunOpen(CliContext& context) {
  Context ctx;
  return Prepare(context, "open", ctx);
}

job::Prerequisites SystemPrerequisites() {
  const config::PrerequisiteEnvironment env = config::PrerequisiteEnvironment::System();
  job::Prerequisites prerequisites;
  prerequisites.avisynth = config::DetectAvisynth(env);
  prerequisites.dotNet4 = config::DetectDotNet4(env);
  prerequisites.java = config::DetectJava(env).has_value();
  return prerequisites;
}

int RunAdd(CliContext& context) {
  Context ctx;
  const int prepared = Prepare(context, "add", ctx);
  if (prepared != kExitOk) return prepared;
  job::JobQueue queue(ctx.store.get(), context.popups);
  queue.LoadQueue();
  const int slot = queue.FindFreeSlot();
  const job::AddJobOutcome added = ctx.session->AddJob(queue, SystemPrerequisites());
  switch (added.result) {
    case job::AddJobResult::kAdded:
      if (!added.saved) {
        std::fprintf(stderr, "korvindel-cli: the queue could not be saved to %s; nothing added\n",
                     ctx.store ? ctx.store->path().c_str() : "the settings store");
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

int RunScan(CliContext& context) {
  Context ctx;
  return Prepare(context, "scan", ctx, true);
}

const CommandRegistrar kOpen(
    "open", "open SOURCE [choices]    analyse and print the source and target sections", RunOpen);
const CommandRegistrar kAdd(
    "add", "add SOURCE [choices]     analyse, apply the choices, Add to Queue (--scan: first scan)",
    RunAdd);
const CommandRegistrar kScan(
    "scan", "scan SOURCE [choices]    analyse, scan the bitrates, print both sections", RunScan);

}  // namespace
}  // namespace korvindel::cli

// The analysis binds libmediainfo for each reading and unloads it afterwards; the library's
// own start-up allocations are then unreachable, which is the library's affair, not ours
// (a sanitizer build of the command line would otherwise fail every open).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libmediainfo.so\n";
}
