// korvindel-cli update: the window's update check, run once, with what it found printed
// instead of a notification. The download address is never opened from here.
#include <cstdio>

#include "cli/cli_command.h"
#include "korvindel/config/network_services.h"
#include "korvindel/config/settings.h"
#include "korvindel/lookup/update_answer.h"

namespace korvindel::cli {
namespace {

constexpr int kExitNoAnswer = 1;

int RunUpdate(CliContext& context) {
  if (!context.args.empty()) {
    std::fprintf(stderr, "korvindel-cli update: takes no arguments\n");
    return kExitUsage;
  }
  const config::SettingsEnvironment env = config::SettingsEnvironment::System();
  const config::ServiceAddress service = config::UpdateService(env);
  // This build counts as 64-bit, as the window does.
  // The program's version (the one the settings store as Version).
  const std::string version(config::kSettingsVersion);
  const lookup::UpdateCheckOutcome found =
      lookup::CheckForUpdate(service, version, 64, config::ReadMachineIdentifier(env), {});
  using Kind = lookup::UpdateCheckOutcome::Kind;
  switch (found.kind) {
    case Kind::kUpToDate:
      std::printf("UP TO DATE: %s\n", version.c_str());
      return kExitOk;
    case Kind::kAnnounced:
      std::printf("NEW VERSION: %s\nYOU HAVE: %s\nDOWNLOAD: %s\n", found.announced.version.c_str(),
                  version.c_str(), found.announced.address.c_str());
      return kExitOk;
    case Kind::kNothingAnnounced:
      std::printf("NO UPDATE ANNOUNCED: the answer of %s was not one to act on\n",
                  service.Origin().c_str());
      return kExitNoAnswer;
    case Kind::kNoAnswer:
      break;
  }
  std::printf("NO ANSWER: %s could not be asked\n", service.Origin().c_str());
  return kExitNoAnswer;
}

const CommandRegistrar kUpdate("update",
                               "update                   ask the maker's server for a new version",
                               RunUpdate);

}  // namespace
}  // namespace korvindel::cli
