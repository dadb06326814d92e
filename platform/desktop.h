// Desktop services the pipeline uses: taskbar progress, keeping the machine awake, powering
// off, playing a sound, opening a file or folder. Each one fails quietly where the session
// has no bus, no player or no display, as on a server or in the test machines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvindel::platform {

enum class TaskbarState { NoProgress, Indeterminate, Normal };

class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual void SetTaskbarState(TaskbarState state) = 0;
  virtual void SetTaskbarProgress(int value, int maximum) = 0;
  // While on, the system is asked not to sleep or idle (logind's inhibitor).
  virtual void KeepAwake(bool on) = 0;
  // Asks logind to power the machine off; false when it cannot be asked.
  virtual bool PowerOff() = 0;
  virtual void PlaySound(const std::string& path) = 0;
  // Opens a file, folder or http(s) address with the user's default application.
  virtual void Open(const std::string& path) = 0;
};

// The real services through the session's command-line clients (gdbus, systemd-inhibit,
// systemctl, paplay/aplay, xdg-open), started detached; every one is a no-op when its bus or
// program is missing.
Desktop& SystemDesktop();

// Starts argv[0] (looked up on PATH) detached from us, its output sent to /dev/null: no shell,
// no wait, no zombie. False when it could not be started.
bool SpawnDetached(const std::vector<std::string>& argv);

// What Open() accepts: a local absolute path or an http/https address. Other schemes (file:,
// javascript:, a leading "-" that xdg-open would take for an option) are refused.
bool IsOpenableTarget(std::string_view target);

}  // namespace korvindel::platform
