// Where the program finds its own folder and the user's folders on Linux.
#pragma once

#include <string>

namespace korvindel::platform {

// $HOME, else the passwd entry's home folder.
std::string HomeDir();
// $XDG_CONFIG_HOME, else ~/.config.
std::string ConfigHome();
// $XDG_CACHE_HOME, else ~/.cache.
std::string CacheHome();
// The folder of the running executable; $KORVINDEL_PROGRAM_DIR overrides it so that tests can
// run the program against a folder of stand-in tools.
std::string ProgramDir();

}  // namespace korvindel::platform
