// Help › Intel Media SDK System Analyzer. Linux has no system analyzer; Velkan run without
// arguments reports what the Media SDK offers on this machine, and the item shows that text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvindel::ui {
class Toolkit;
}

namespace korvindel::shell {

inline constexpr char kIntelSdkTitle[] = "Intel Media SDK System Analyzer";
inline constexpr char kNotSupportedTitle[] = "NOT SUPPORTED";
inline constexpr char kNotSupportedText[] =
    "Sorry, Intel Media SDK (Intel\u00ae Quick Sync Video) requires at least Windows 7 32-bit or "
    "64-bit";

struct IntelSdkReport {
  std::string title;
  std::string text;
};

struct IntelSdkEnvironment {
  std::string programDir;
  std::function<bool(const std::string& path)> isExecutable;
  // Runs the program (no shell) and returns what it wrote on standard output and error;
  // nothing when it could not be started.
  std::function<std::optional<std::string>(const std::vector<std::string>& argv)> capture;

  static IntelSdkEnvironment System(const std::string& programDir);
};

IntelSdkReport IntelSdkCapabilityReport(bool isWindows7OrLater, const IntelSdkEnvironment& env);

// Registers MenuIntelSDK: the report shown in a message box titled as the report says.
void RegisterIntelSdkMenu(ui::Toolkit& toolkit, std::function<bool()> isWindows7OrLater,
                          IntelSdkEnvironment env);

}  // namespace korvindel::shell
