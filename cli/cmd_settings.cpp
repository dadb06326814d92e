// korvindel-cli settings / set NAME VALUE: the settings store seen and changed from scripts.
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/cli_command.h"
#include "korvindel/config/settings.h"
#include "platform/registry_store.h"

namespace korvindel::cli {
namespace {

// sysexits: a value the command cannot take, and a store that cannot be written.
constexpr int kExitBadValue = 65;

// The highest target medium index; other code indexes the medium table with Media.
constexpr uint32_t kMaxMedia = 8;

// The store as the program itself would find it at start-up (defaults on a first run,
// folders repaired, each reported as a pop-up).
void LoadFromStore(CliContext& context, platform::RegistryStore* store,
                   config::Settings* settings) {
  config::MachineIdentifier machine_id{};
  config::LoadSettings(store, *context.popups, config::SettingsEnvironment::System(), settings,
                       &machine_id);
}

void PrintSetting(const config::SettingField& field, const config::Settings& settings) {
  if (field.type == config::SettingType::Text) {
    const std::string& text = settings.*field.text;
    std::printf("%.*s=%s\n", static_cast<int>(field.name.size()), field.name.data(), text.c_str());
  } else {
    std::printf("%.*s=%" PRIu32 "\n", static_cast<int>(field.name.size()), field.name.data(),
                settings.*field.dword);
  }
}

int RunSettings(CliContext& context) {
  if (!context.args.empty()) {
    std::fprintf(stderr, "usage: korvindel-cli settings\n");
    return kExitUsage;
  }
  auto store = platform::RegistryStore::OpenDefault();
  config::Settings settings;
  LoadFromStore(context, store.get(), &settings);
  for (const config::SettingField& field : config::SettingFields()) PrintSetting(field, settings);
  return kExitOk;
}

// A DWORD given in decimal or as 0x-prefixed hexadecimal, nothing else around it.
std::optional<uint32_t> ParseDword(const std::string& text) {
  int base = 10;
  size_t start = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    start = 2;
  }
  if (start >= text.size()) return std::nullopt;
  uint64_t value = 0;
  for (size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

struct ParsedValue {
  std::string text;
  uint32_t dword = 0;
};

// Checks the value against the field before anything is opened, so a refused value leaves the
// store untouched.
bool ParseValue(const config::SettingField& field, const std::string& value, ParsedValue* parsed,
                std::string* error) {
  if (field.name == "Version") {
    *error = "Version is written by the program itself and cannot be set";
    return false;
  }
  if (field.type == config::SettingType::Text) {
    // The store offers read_size bytes including the terminating zero.
    if (value.size() + 1 > field.read_size) {
      *error = "a value of at most " + std::to_string(field.read_size - 1) + " bytes";
      return false;
    }
    // One setting per line in `settings`: line ends and other control characters would break
    // that, and no folder, language, preset or font name needs them.
    for (unsigned char c : value) {
      if (c < 0x20 || c == 0x7F) {
        *error = "control characters are not allowed";
        return false;
      }
    }
    parsed->text = value;
    return true;
  }
  const std::optional<uint32_t> number = ParseDword(value);
  if (!number) {
    *error = "a whole number from 0 to 4294967295 (decimal, or hexadecimal with 0x)";
    return false;
  }
  if (field.name == "Media" && *number > kMaxMedia) {
    *error = "a target medium index from 0 to 8";
    return false;
  }
  parsed->dword = *number;
  return true;
}

int RunSet(CliContext& context) {
  if (context.args.size() != 2) {
    std::fprintf(stderr, "usage: korvindel-cli set NAME VALUE\n");
    return kExitUsage;
  }
  const std::string& name = context.args[0];
  const std::string& value = context.args[1];
  const config::SettingField* field = config::FindSettingField(name);
  if (field == nullptr) {
    std::string names;
    for (const config::SettingField& known : config::SettingFields()) {
      if (!names.empty()) names += ", ";
      names += known.name;
    }
    std::fprintf(stderr, "korvindel-cli: unknown setting '%s'; the settings are: %s\n",
                 name.c_str(), names.c_str());
    return kExitBadValue;
  }
  ParsedValue parsed;
  std::string error;
  if (!ParseValue(*field, value, &parsed, &error)) {
    std::fprintf(stderr, "korvindel-cli: bad value '%s' for %s: %s\n", value.c_str(), name.c_str(),
                 error.c_str());
    return kExitBadValue;
  }

  auto store = platform::RegistryStore::OpenDefault();
  if (!store) {
    std::fprintf(stderr, "korvindel-cli: the settings store cannot be opened; nothing saved\n");
    return kExitStoreFailed;
  }
  config::Settings settings;
  LoadFromStore(context, store.get(), &settings);
  if (field->type == config::SettingType::Text) {
    settings.*field->text = parsed.text;
  } else {
    settings.*field->dword = parsed.dword;
  }
  if (!config::SaveSettings(store.get(), &settings)) {
    std::fprintf(stderr, "korvindel-cli: the settings could not be saved to %s\n",
                 store->path().c_str());
    return kExitStoreFailed;
  }
  PrintSetting(*field, settings);
  return kExitOk;
}

const CommandRegistrar kSettings("settings", "settings                 every setting as Name=Value",
                                 RunSettings);
const CommandRegistrar kSet("set", "set NAME VALUE           change one setting and save", RunSet);

}  // namespace
}  // namespace korvindel::cli
