// The user's settings: one Settings record held for the whole run and kept as named values
// under the product key of the per-user store, plus the machine identifier read beside it and
// the two session flags of the Options menu that are never stored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/user_questions.h"

namespace korvindel::platform {
class RegistryStore;
}

namespace korvindel::config {

// Always written as the Version value; never interpreted when read.
inline constexpr std::string_view kSettingsVersion = "2.1.7";
// Title of the folder-repair warnings.
inline constexpr std::string_view kProductName = "Korvindel";

// Every field keeps the store's value name. Texts hold at most their read size minus one bytes
// (the stored text carries a terminating zero), cut without splitting a UTF-8 character; the
// numbers are the store's DWORDs. A default-constructed record is zero-filled: the defaults
// come from DefaultSettings().
struct Settings {
  std::string TempPath;      // folder of every temporary file of the jobs
  std::string OutPath;       // folder the outputs are written to
  std::string AudioLang;     // "eng", or two codes joined by a slash ("chi/zho")
  std::string SubtitleLang;  // same form as AudioLang
  uint32_t ForcedSubtitle = 0;
  uint32_t NoSubtitle = 0;
  uint32_t Media = 0;        // target medium index 0..8
  uint32_t CustomMedia = 0;  // MB of 1 000 000 bytes
  std::string Preset;        // x264 preset name
  uint32_t NoWeightp = 0;
  std::string SoundPath;
  std::string FontName;
  uint32_t FontSize = 0;
  uint32_t FontColor = 0;  // colour reference: lowest byte red, then green, then blue
  uint32_t FontBorder = 0;
  uint32_t FontBottomOffset = 0;
  std::string Version;
  uint32_t UseArcsoft = 0;
  uint32_t Down16 = 0;
  uint32_t Down6 = 0;
  uint32_t UseFlac = 0;
  uint32_t CRF = 0;
  uint32_t Scrape = 0;  // title-naming mode 0..5
  uint32_t SaveX264Log = 0;
  uint32_t OpenCL = 0;

  bool operator==(const Settings&) const = default;
};

enum class SettingType { Text, Dword };

// One stored value of Settings: its name, type, the buffer size a read offers and the field.
struct SettingField {
  std::string_view name;
  SettingType type = SettingType::Text;
  size_t read_size = 0;
  std::string Settings::*text = nullptr;  // set for Text
  uint32_t Settings::*dword = nullptr;    // set for Dword
};

// All stored values in the order SaveSettings writes them.
std::span<const SettingField> SettingFields();
// The field of that exact (case-sensitive) value name, or nullptr.
const SettingField* FindSettingField(std::string_view name);

// What the settings look at outside the store. The loader never reads the process environment
// or the file system for these directly, so tests can drive every detection.
struct SettingsEnvironment {
  // An environment variable, or nullopt when it is not set.
  std::function<std::optional<std::string>(std::string_view name)> getenv;
  // The file whose id the machine identifier is derived from.
  std::string machine_id_path = "/etc/machine-id";
  // The program folder; SoundPath defaults to the "Finish.wav" there.
  std::string program_dir;

  // The running system: the real environment, /etc/machine-id and the executable's folder.
  static SettingsEnvironment System();
};

// The defaults of every value for this environment: TempPath $XDG_CACHE_HOME/Korvindel,
// OutPath $HOME/Korvindel, AudioLang and SubtitleLang "eng", SoundPath
// program folder + "/Finish.wav", the fixed numbers and texts otherwise.
Settings DefaultSettings(const SettingsEnvironment& env);

// The folders a folder that cannot be created is replaced with.
std::string FailSafeTempPath(const SettingsEnvironment& env);    // "$HOME/Korvindel Temp"
std::string FailSafeOutputPath(const SettingsEnvironment& env);  // "$HOME/Korvindel Output"

// The 3-letter code the user's locale suggests (LC_ALL, else LC_MESSAGES, else LANG, the
// first one set and non-empty), or "" when the language table does not know it.
std::string GuessLanguageFromLocale(const SettingsEnvironment& env);

// 20 bytes; bytes 4..19 are what the update check sends. From an app-specific hash of the
// machine id (never the id itself); when that cannot be read, zero except the last four bytes,
// the file-system id of the current folder, lowest byte first.
using MachineIdentifier = std::array<uint8_t, 20>;
MachineIdentifier ReadMachineIdentifier(const SettingsEnvironment& env);

// Start-up: fills settings from the store (store may be null: every value then takes its
// default and nothing is saved), guesses the languages on a first run or when one is missing,
// saves once when anything was missing, repairs the two folders (warning through popups,
// title "Korvindel") and reads the machine identifier. Store failures are silent.
void LoadSettings(platform::RegistryStore* store, platform::UserQuestions& popups,
                  const SettingsEnvironment& env, Settings* settings,
                  MachineIdentifier* machine_id);

// Sets Version to "2.1.7" and writes every value in table order as one store transaction, so
// an interrupted save leaves the previous set whole. False when nothing could be stored (no
// store, key not creatable, write or commit failed); callers in the program ignore that.
bool SaveSettings(platform::RegistryStore* store, Settings* settings);

}  // namespace korvindel::config
