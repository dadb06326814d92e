/*
 * Finds folders from environment variables first, treating an empty variable like an unset one,
 * then from system lookups or fixed defaults.
 */
#include "platform/user_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace korvindel::platform {
namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return (value != nullptr && value[0] != '\0') ? std::string(value) : fallback;
}

}  // namespace

std::string HomeDir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr)
    return pw->pw_dir;
  return "/";
}

// With HOME=/home/a and no XDG_CONFIG_HOME this gives /home/a/.config.
std::string ConfigHome() { return EnvOr("XDG_CONFIG_HOME", HomeDir() + "/.config"); }

std::string CacheHome() { return EnvOr("XDG_CACHE_HOME", HomeDir() + "/.cache"); }

std::string ProgramDir() {
  if (const char* dir = std::getenv("KORVINDEL_PROGRAM_DIR"); dir != nullptr && dir[0] != '\0')
    return dir;
  std::error_code ec;
  // The link leads to the running binary, so the result does not depend on the working directory;
  // only a failed read falls back to it.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  return exe.parent_path().string();
}

}  // namespace korvindel::platform
