// Fire-and-forget desktop actions: playing a sound file and opening a path or web address
// with the user's desktop. Both start a detached child without a shell and never wait for it;
// where no player or opener exists they do nothing.
#pragma once

#include <string>
#include <vector>

namespace korvindel::shell {

// Starts argv[0] (searched on PATH) detached from this process, its output sent to /dev/null.
// True when the program could be started.
bool SpawnDetached(const std::vector<std::string>& argv);

// Plays a WAV file through the sound server when one runs, else through ALSA. A file that
// does not exist plays nothing (no default sound instead).
void PlaySoundAsync(const std::string& path);

// Opens a local path or an http/https address with xdg-open; other address schemes are refused.
bool OpenWithDesktop(const std::string& target);

}  // namespace korvindel::shell
