/*
 * Loads, defaults, repairs and saves the settings, driven by one table that ties each stored name
 * to its type, read size and member of Settings. LoadSettings reads the table's fields, fills in
 * what is missing, guesses the languages from the locale if one of them was missing, saves if
 * anything was filled in, and only then checks the two folders. SaveSettings writes the whole
 * table in one transaction. Home, cache and locale come from the SettingsEnvironment, so the
 * defaults follow the environment passed in.
 */
#include "korvindel/config/settings.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "korvindel/config/language.h"
#include "platform/registry_store.h"
#include "platform/user_paths.h"

namespace korvindel::config {
namespace {

using platform::kProductKey;
using platform::ReadStatus;
using platform::RegType;

// Counts a terminating byte, as CutToCapacity does, so a path keeps at most 259 bytes. In the
// table below, a Text row sets only the first member pointer and a Dword row only the second; the
// code picks the pointer by the type, without a null check.
constexpr size_t kPathReadSize = 260;

// clang-format off
constexpr SettingField kFields[] = {
    {"TempPath",         SettingType::Text,  kPathReadSize, &Settings::TempPath,     nullptr},
    {"OutPath",          SettingType::Text,  kPathReadSize, &Settings::OutPath,      nullptr},
    {"AudioLang",        SettingType::Text,  8,  &Settings::AudioLang,    nullptr},
    {"SubtitleLang",     SettingType::Text,  8,  &Settings::SubtitleLang, nullptr},
    {"ForcedSubtitle",   SettingType::Dword, 4,  nullptr, &Settings::ForcedSubtitle},
    {"NoSubtitle",       SettingType::Dword, 4,  nullptr, &Settings::NoSubtitle},
    {"Media",            SettingType::Dword, 4,  nullptr, &Settings::Media},
    {"CustomMedia",      SettingType::Dword, 4,  nullptr, &Settings::CustomMedia},
    {"Preset",           SettingType::Text,  16, &Settings::Preset,       nullptr},
    {"NoWeightp",        SettingType::Dword, 4,  nullptr, &Settings::NoWeightp},
    {"SoundPath",        SettingType::Text,  kPathReadSize, &Settings::SoundPath,    nullptr},
    {"FontName",         SettingType::Text,  32, &Settings::FontName,     nullptr},
    {"FontSize",         SettingType::Dword, 4,  nullptr, &Settings::FontSize},
    {"FontColor",        SettingType::Dword, 4,  nullptr, &Settings::FontColor},
    {"FontBorder",       SettingType::Dword, 4,  nullptr, &Settings::FontBorder},
    {"FontBottomOffset", SettingType::Dword, 4,  nullptr, &Settings::FontBottomOffset},
    {"Version",          SettingType::Text,  8,  &Settings::Version,      nullptr},
    {"UseArcsoft",       SettingType::Dword, 4,  nullptr, &Settings::UseArcsoft},
    {"Down16",           SettingType::Dword, 4,  nullptr, &Settings::Down16},
    {"Down6",            SettingType::Dword, 4,  nullptr, &Settings::Down6},
    {"UseFlac",          SettingType::Dword, 4,  nullptr, &Settings::UseFlac},
    {"CRF",              SettingType::Dword, 4,  nullptr, &Settings::CRF},
    {"Scrape",           SettingType::Dword, 4,  nullptr, &Settings::Scrape},
    {"SaveX264Log",      SettingType::Dword, 4,  nullptr, &Settings::SaveX264Log},
    {"OpenCL",           SettingType::Dword, 4,  nullptr, &Settings::OpenCL},
};
// clang-format on

// A variable that is set and not empty, else "".
std::string Env(const SettingsEnvironment& env, std::string_view name) {
  // Calling an empty std::function would throw, so an environment without getenv reads as having
  // no variables.
  if (!env.getenv) return {};
  std::optional<std::string> value = env.getenv(name);
  return value ? *value : std::string();
}

// An empty HOME counts as unset; otherwise the default folders would land directly under "/".
std::string HomeOf(const SettingsEnvironment& env) {
  std::string home = Env(env, "HOME");
  return home.empty() ? platform::HomeDir() : home;
}

// Applied to defaults as well as to stored text, so a value is cut the same way whether it is new
// or read back.
std::string Fit(std::string_view text, size_t read_size) {
  return std::string(config::CutToCapacity(text, read_size));
}

// True when path is a folder now, creating it (and its parents) when missing.
bool EnsureFolder(const std::string& path) {
  if (path.empty()) return false;
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(path, ec)) return true;
  fs::create_directories(path, ec);
  // Asks again instead of trusting create_directories, which returns false both on failure and
  // when the folder already exists, for example because another process has just made it.
  return fs::is_directory(path, ec);
}

// A folder that cannot be had is replaced by its fail-safe folder; the user is told after the
// store holds the new value.
void RepairFolder(platform::RegistryStore* store, platform::UserQuestions& popups,
                  Settings* settings, std::string Settings::*folder, const char* label,
                  const std::string& fail_safe) {
  // A reference into the settings, so the assignment below changes what it names. The message is
  // therefore built first, while path still holds the folder that was not found.
  std::string& path = settings->*folder;
  if (EnsureFolder(path)) return;
  const std::string text = "WARNING: Configured " + std::string(label) + " folder '" + path +
                           "' not found. Resetting to failsafe value '" + fail_safe +
                           "'.\n\nYou can change this in 'Options > Settings...' menu.";
  path = Fit(fail_safe, kPathReadSize);
  // The result is not checked: the fail-safe path is stored and reported even if it cannot be
  // created.
  EnsureFolder(path);
  SaveSettings(store, settings);
  popups.Message(kProductName, text);
}

// Reads one value into the field. Missing → false, so the caller defaults it and saves. A value
// longer than its read size, or of another type, cannot be used either: it takes the default
// too but is left in the store as it is, since the user may still want it back.
// A stored value of the wrong type or size (damage, or another program's write) falls back to
// its default; the user hears of it rather than finding a setting quietly changed.
void WarnUndecodable(const SettingField& field) {
  // The name is a string_view, so its length is passed along with %.*s instead of relying on a
  // terminator.
  std::fprintf(stderr, "korvindel: the stored setting %.*s cannot be read; its default is used\n",
               static_cast<int>(field.name.size()), field.name.data());
}

// False means only that the value is missing. An unusable value gives its default and true, so it
// does not cause a save by itself; the next SaveSettings, for whatever reason, writes every field,
// this default included.
bool ReadField(platform::RegistryStore& store, const SettingField& field, const Settings& defaults,
               Settings* settings) {
  const platform::ReadResult result = store.Read(kProductKey, field.name, field.read_size);
  if (result.status == ReadStatus::Missing) return false;
  if (field.type == SettingType::Text) {
    // Both tests are needed: the status turns away a value that could not be read within
    // read_size, the type one that is not text.
    if (result.status == ReadStatus::Ok && result.type == RegType::String) {
      settings->*field.text = Fit(platform::ValueAsString(result), field.read_size);
    } else {
      WarnUndecodable(field);
      settings->*field.text = defaults.*field.text;
    }
  } else {
    uint32_t value = 0;
    // ValueAsDword can still refuse a value marked Dword; the field is assigned only after it
    // succeeds.
    if (result.type == RegType::Dword && platform::ValueAsDword(result, &value)) {
      settings->*field.dword = value;
    } else {
      WarnUndecodable(field);
      settings->*field.dword = defaults.*field.dword;
    }
  }
  return true;
}

}  // namespace

// The span views a static table, so it and the pointers from FindSettingField stay valid for the
// whole run.
std::span<const SettingField> SettingFields() {
  return kFields;
}

// Names are compared exactly, including case: "CRF" is found, "crf" gives null.
const SettingField* FindSettingField(std::string_view name) {
  for (const SettingField& field : kFields)
    if (field.name == name) return &field;
  return nullptr;
}

SettingsEnvironment SettingsEnvironment::System() {
  SettingsEnvironment env;
  env.getenv = [](std::string_view name) -> std::optional<std::string> {
    // The name is copied to get the terminator std::getenv needs, and the value is copied because
    // a later change to the environment may overwrite it.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  env.program_dir = platform::ProgramDir();
  return env;
}

// Computes values only: no folder is created and nothing is stored here. LoadSettings uses the
// result for a first run and for single fields that are missing or unusable.
Settings DefaultSettings(const SettingsEnvironment& env) {
  const std::string home = HomeOf(env);
  std::string cache = Env(env, "XDG_CACHE_HOME");
  // The fallback that the XDG base directory convention gives for an unset or empty
  // XDG_CACHE_HOME.
  if (cache.empty()) cache = home + "/.cache";

  Settings s;
  s.TempPath = Fit(cache + "/Korvindel", kPathReadSize);
  s.OutPath = Fit(home + "/Korvindel", kPathReadSize);
  // Both languages start as "eng", which remains on a first run when the locale gives no code.
  s.AudioLang = "eng";
  s.SubtitleLang = "eng";
  s.ForcedSubtitle = 1;
  s.NoSubtitle = 0;
  s.Media = 0;
  s.CustomMedia = 8000;
  s.Preset = "medium";
  s.NoWeightp = 0;
  s.SoundPath = Fit(env.program_dir + "/Finish.wav", kPathReadSize);
  s.FontName = "Arial";
  s.FontSize = 65;
  s.FontColor = 0x00FFFFFF;
  s.FontBorder = 2;
  s.FontBottomOffset = 24;
  s.Version = std::string(kSettingsVersion);
  s.UseArcsoft = 1;
  s.Down16 = 0;
  s.Down6 = 0;
  s.UseFlac = 0;
  s.CRF = 20;
  s.Scrape = 1;
  s.SaveX264Log = 0;
  s.OpenCL = 0;
  return s;
}

// Differs from the default folder, so a default that cannot be created is replaced by another
// place and not by itself. The same holds for the output folder below.
std::string FailSafeTempPath(const SettingsEnvironment& env) {
  return HomeOf(env) + "/Korvindel Temp";
}

std::string FailSafeOutputPath(const SettingsEnvironment& env) {
  return HomeOf(env) + "/Korvindel Output";
}

std::string GuessLanguageFromLocale(const SettingsEnvironment& env) {
  // The variables that decide the language of messages, strongest first.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::string locale = Env(env, name);
    // The first variable that is not empty decides, even when its locale is unknown: with LC_ALL=C
    // and LANG=de_DE.UTF-8 the answer is "", as LANG is not looked at.
    if (!locale.empty()) return config::LanguageCodeOfLocale(locale);
  }
  return {};
}

void LoadSettings(platform::RegistryStore* store, platform::UserQuestions& popups,
                  const SettingsEnvironment& env, Settings* settings,
                  MachineIdentifier* machine_id) {
  // Computed before the store is read, since any single field may need its default.
  const Settings defaults = DefaultSettings(env);
  bool guess_languages = false;
  bool must_save = false;

  // The null test comes first, as KeyExists needs a store. Both cases fill every field, so nothing
  // the caller had in settings survives.
  if (store == nullptr || !store->KeyExists(kProductKey)) {
    // First run (or no store at all): every default, languages from the locale.
    *settings = defaults;
    guess_languages = true;
    must_save = true;
  } else {
    for (const SettingField& field : kFields) {
      // True also covers a field that took its default because its value was unusable; only
      // missing ones go on to the lines below.
      if (ReadField(*store, field, defaults, settings)) continue;
      if (field.type == SettingType::Text) {
        settings->*field.text = defaults.*field.text;
      } else {
        settings->*field.dword = defaults.*field.dword;
      }
      must_save = true;
      // For a Dword field the text pointer is null and equals neither member, so no type check is
      // needed.
      if (field.text == &Settings::AudioLang || field.text == &Settings::SubtitleLang)
        guess_languages = true;
    }
  }

  // Runs after the loop so that the guess is not overwritten by a field read later. One missing
  // language is enough for the guess to replace both.
  if (guess_languages) {
    const std::string code = GuessLanguageFromLocale(env);
    if (!code.empty()) {
      settings->AudioLang = Fit(code, 8);
      settings->SubtitleLang = Fit(code, 8);
    }
  }
  // Comes after the guess, so the languages stored are the guessed ones. The result is ignored:
  // without a store the settings still hold for this run.
  if (must_save) SaveSettings(store, settings);

  // Runs on every load, not just the first, as a folder that was there last time may be gone. Each
  // replaced folder causes its own save and message.
  RepairFolder(store, popups, settings, &Settings::TempPath, "TEMP", FailSafeTempPath(env));
  RepairFolder(store, popups, settings, &Settings::OutPath, "OUTPUT", FailSafeOutputPath(env));

  // Callers that do not need the identifier pass null and skip the work.
  if (machine_id != nullptr) *machine_id = ReadMachineIdentifier(env);
}

bool SaveSettings(platform::RegistryStore* store, Settings* settings) {
  // Set before anything can fail, so the caller's settings carry the current version even when the
  // save does not succeed.
  settings->Version = std::string(kSettingsVersion);
  if (store == nullptr) return false;
  // One transaction: a crash or a kill in the middle leaves the previous set whole.
  platform::RegistryStore::Transaction transaction(*store);
  // Without a transaction nothing is written, since single writes could leave a mix of old and new
  // values.
  if (!transaction.active()) return false;
  if (!store->CreateKey(kProductKey)) return false;
  for (const SettingField& field : kFields) {
    // The values are written as they stand, without cutting; a text longer than its read size is
    // cut or refused when it is next read.
    const bool written = field.type == SettingType::Text
                             ? store->WriteString(kProductKey, field.name, settings->*field.text)
                             : store->WriteDword(kProductKey, field.name, settings->*field.dword);
    // Leaves without Commit, so one failed write gives up the whole set.
    if (!written) return false;
  }
  // The save counts as done only if the commit succeeds, so its result is the function's.
  return transaction.Commit();
}

}  // namespace korvindel::config
