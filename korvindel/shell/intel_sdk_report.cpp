/*
 * Produces the text behind the Intel Media SDK menu item. The registered callback asks
 * IntelSdkCapabilityReport for a title and text and shows them in a message box. The report
 * reaches the system only through the functions in IntelSdkEnvironment, which System fills with a
 * file check and CaptureOutput. The program is waited for inside the callback, so the callback
 * returns only after it has ended.
 */
#include "korvindel/shell/intel_sdk_report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/process.h"
#include "ui/toolkit.h"

namespace korvindel::shell {
namespace {

constexpr std::size_t kMaxReportBytes = 64 * 1024;

std::optional<std::string> CaptureOutput(const std::vector<std::string>& argv) {
  std::string command_line;
  for (const std::string& arg : argv) {
    if (!command_line.empty()) command_line.push_back(' ');
    command_line += platform::QuoteArgument(arg);
  }
  // The report goes to a scratch file: read after the program ended, nothing is lost.
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkstemp overwrites the six X characters in place, so the path
  // must be a writable string.
  std::string path =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/korvindel-velkan-XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return std::nullopt;
  ::close(fd);
  platform::ChildProcess child;
  std::optional<std::string> text;
  // A failed start shows up either as false from Start or as the special exit code from Wait; both
  // leave text without a value. Other exit codes still count as a report.
  if (child.Start(command_line, platform::OutputTarget::LogFile(path), platform::Priority::Normal,
                  platform::OutputMode::Redirected) &&
      child.Wait() != platform::kStartFailedExitCode) {
    // From here an unreadable file gives an empty text, which the caller tells apart from a failed
    // start.
    text.emplace();
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      // Sized to the limit, then cut to what was read: a 300-byte report ends as 300 bytes, and
      // output past 65536 is dropped.
      text->resize(kMaxReportBytes);
      text->resize(std::fread(text->data(), 1, kMaxReportBytes, f));
      std::fclose(f);
    }
  }
  ::unlink(path.c_str());
  return text;
}

}  // namespace

IntelSdkEnvironment IntelSdkEnvironment::System(const std::string& programDir) {
  IntelSdkEnvironment env;
  env.programDir = programDir;
  env.isExecutable = [](const std::string& path) {
    struct stat st {};
    // Folders usually carry the execute bit too, so the regular-file test is needed beside access.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
  };
  env.capture = CaptureOutput;
  return env;
}

IntelSdkReport IntelSdkCapabilityReport(bool isWindows7OrLater, const IntelSdkEnvironment& env) {
  if (!isWindows7OrLater) return {kNotSupportedTitle, kNotSupportedText};
  const std::string velkan = env.programDir + "/Velkan";
  // Calling an empty std::function throws, so each one is tested before use.
  if (!env.isExecutable || !env.isExecutable(velkan) || !env.capture) {
    return {kIntelSdkTitle, "Not available: there is no Velkan in the program folder (" +
                                env.programDir +
                                "), and Velkan is what reports the Intel "
                                "Media SDK's capabilities on Linux."};
  }
  std::optional<std::string> text = env.capture({velkan});
  if (!text)
    return {kIntelSdkTitle, "Not available: Velkan (" + velkan + ") could not be started."};
  if (text->empty()) *text = "Velkan gave no report.";
  return {kIntelSdkTitle, *text};
}

void RegisterIntelSdkMenu(ui::Toolkit& toolkit, std::function<bool()> isWindows7OrLater,
                          IntelSdkEnvironment env) {
  toolkit.RegisterCallback(
      "MenuIntelSDK", [&toolkit, isWindows7OrLater = std::move(isWindows7OrLater),
                       env = std::move(env)](int, int, ui::Event, const ui::EventData&) {
        // Without a version check the system counts as supported.
        const IntelSdkReport report =
            IntelSdkCapabilityReport(isWindows7OrLater ? isWindows7OrLater() : true, env);
        toolkit.popups().Message(report.title, report.text);
      });
}

}  // namespace korvindel::shell
