// korvindel-cli's commands register themselves here; main() parses the global options and
// hands the remaining words to the named command.
#pragma once

#include <string>
#include <vector>

#include "ui/popups.h"

namespace korvindel::cli {

struct CliContext {
  bool debug = false;
  std::vector<std::string> args;  // the words after the command name
  ui::ScriptedPopups* popups = nullptr;
};

using CommandFn = int (*)(CliContext&);

// Exit codes shared by the commands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 64;
// EX_IOERR: a change could not be written to the store.
inline constexpr int kExitStoreFailed = 74;

struct CommandRegistrar {
  CommandRegistrar(const char* name, const char* usage, CommandFn run);
};

}  // namespace korvindel::cli
