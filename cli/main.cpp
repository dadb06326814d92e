// korvindel-cli: the headless front end over the same core as the window.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "cli/cli_command.h"

namespace korvindel::cli {
namespace {

struct CommandEntry {
  const char* usage;
  CommandFn run;
};

std::map<std::string, CommandEntry>& Commands() {
  static std::map<std::string, CommandEntry> commands;
  return commands;
}

void PrintUsage() {
  std::fprintf(stderr, "usage: korvindel-cli [--debug] [--answer yes|no|1|2]... COMMAND [ARGS]\n");
  for (const auto& [name, entry] : Commands()) std::fprintf(stderr, "  %s\n", entry.usage);
}

}  // namespace

CommandRegistrar::CommandRegistrar(const char* name, const char* usage, CommandFn run) {
  Commands()[name] = {usage, run};
}

}  // namespace korvindel::cli

int main(int argc, char** argv) {
  using namespace korvindel;
  if (std::setlocale(LC_CTYPE, "") == nullptr) std::setlocale(LC_CTYPE, "C.UTF-8");

  cli::CliContext context;
  std::vector<std::string> answers;
  std::string command;
  int i = 1;
  for (; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--debug") == 0) {
      context.debug = true;
    } else if (std::strcmp(arg, "--answer") == 0 && i + 1 < argc) {
      answers.emplace_back(argv[++i]);
    } else if (std::strncmp(arg, "--answer=", 9) == 0) {
      answers.emplace_back(arg + 9);
    } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      cli::PrintUsage();
      return cli::kExitOk;
    } else {
      command = arg;
      ++i;
      break;
    }
  }
  // Options after the command name are the command's own, except the global ones.
  for (; i < argc; ++i) {
    if (std::strcmp(argv[i], "--debug") == 0) {
      context.debug = true;
    } else if (std::strcmp(argv[i], "--answer") == 0 && i + 1 < argc) {
      answers.emplace_back(argv[++i]);
    } else {
      context.args.emplace_back(argv[i]);
    }
  }
  ui::ScriptedPopups popups(answers, ui::ScriptedPopups::Echo::ToStderr);
  context.popups = &popups;

  auto found = cli::Commands().find(command);
  if (command.empty() || found == cli::Commands().end()) {
    if (!command.empty())
      std::fprintf(stderr, "korvindel-cli: unknown command '%s'\n", command.c_str());
    cli::PrintUsage();
    return cli::kExitUsage;
  }
  return found->second.run(context);
}
