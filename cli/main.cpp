// korvindel-cli: the headless front end over the same core as the window.
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "cli/cli_command.h"

namespace korvindel::cli {
namespace {

struct CommandEntry {
  const char* usage;
  CommandFn run;
};

// The map is a function-local static because the registrars are namespace-scope objects whose
// constructors run before main, in no fixed order across source files; the first one to register
// creates it. Being a std::map, it also makes the usage text list commands by name.
std::map<std::string, CommandEntry>& Commands() {
  static std::map<std::string, CommandEntry> commands;
  return commands;
}

// A command's usage is "SYNOPSIS  description": the descriptions are lined up in one column,
// however each command spaced its own.
std::pair<std::string, std::string> SplitUsage(const std::string& usage) {
  // Two blanks end the synopsis, so single ones may stand inside it: "delete SLOT    remove a job"
  // splits into "delete SLOT" and "remove a job".
  const size_t gap = usage.find("  ");
  if (gap == std::string::npos) return {usage, ""};
  const size_t text = usage.find_first_not_of(' ', gap);
  return {usage.substr(0, gap), text == std::string::npos ? "" : usage.substr(text)};
}

void PrintUsage() {
  std::fprintf(stderr, "usage: korvindel-cli [--debug] [--answer yes|no|1|2]... COMMAND [ARGS]\n");
  size_t width = 0;
  for (const auto& [name, entry] : Commands())
    width = std::max(width, SplitUsage(entry.usage).first.size());
  for (const auto& [name, entry] : Commands()) {
    const auto [synopsis, description] = SplitUsage(entry.usage);
    if (description.empty())
      std::fprintf(stderr, "  %s\n", synopsis.c_str());
    else
      std::fprintf(stderr, "  %-*s  %s\n", static_cast<int>(width), synopsis.c_str(),
                   description.c_str());
  }
}

}  // namespace

CommandRegistrar::CommandRegistrar(const char* name, const char* usage, CommandFn run) {
  // Registering a name again replaces the earlier entry. The usage pointer is kept as it is, so
  // its text must live as long as the program, as a string literal does.
  Commands()[name] = {usage, run};
}

}  // namespace korvindel::cli

int main(int argc, char** argv) {
  using namespace korvindel;
  // Only LC_CTYPE follows the user's locale; numbers keep the C locale's decimal point in printed
  // output.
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
      // An unrecognised option, or a final --answer with no value, also lands here and is then
      // reported as an unknown command.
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
  // Built after both loops, so answers given before and after the command name form one list in
  // command-line order.
  ui::ScriptedPopups popups(answers, ui::ScriptedPopups::Echo::ToStderr);
  context.popups = &popups;

  // Looked up with find, since operator[] would insert an entry with a null function for an
  // unknown name.
  auto found = cli::Commands().find(command);
  if (command.empty() || found == cli::Commands().end()) {
    if (!command.empty())
      std::fprintf(stderr, "korvindel-cli: unknown command '%s'\n", command.c_str());
    cli::PrintUsage();
    return cli::kExitUsage;
  }
  return found->second.run(context);
}
