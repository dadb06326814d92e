// korvindel-cli's queue commands: list the queue view, delete, move and clear jobs, working on
// the queue as the program stores it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/cli_command.h"
#include "korvindel/config/settings.h"
#include "korvindel/job/cleanup.h"
#include "korvindel/job/job_queue.h"
#include "korvindel/job/queue_view_text.h"
#include "platform/registry_store.h"
#include "platform/user_paths.h"

namespace korvindel::cli {
namespace {

// A refused operation: the slot is empty, running, or cannot move that way.
constexpr int kExitRefused = 1;

struct LoadedQueue {
  std::unique_ptr<platform::RegistryStore> store;
  std::unique_ptr<job::JobQueue> queue;
};

// Deletes a removed job's temporary files, forced even in debug mode, as the window's Remove
// does. The settings (the temporary folder) are read only when a job is really removed.
void DeleteTemporaryFiles(platform::RegistryStore* store, CliContext& context, int slot,
                          const job::JobRecord& record) {
  config::Settings settings;
  config::MachineIdentifier machine_id{};
  config::LoadSettings(store, *context.popups, config::SettingsEnvironment::System(), &settings,
                       &machine_id);
  job::JobContext ctx;
  ctx.slot = slot;
  ctx.tempPath = settings.TempPath;
  ctx.programDir = platform::ProgramDir();
  ctx.settings = job::JobSettingsOf(settings);
  ctx.debugMode = context.debug;
  ctx.exists = [](const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
  };
  job::BorraTemporals(record, ctx, job::ForceCleanup::Yes);
}

// The queue as the program finds it at start-up. A store that cannot be had is reported by
// the store itself; the queue is then empty and nothing is kept.
LoadedQueue LoadStoredQueue(CliContext& context) {
  LoadedQueue loaded;
  loaded.store = platform::RegistryStore::OpenDefault();
  loaded.queue = std::make_unique<job::JobQueue>(loaded.store.get(), context.popups);
  platform::RegistryStore* store = loaded.store.get();
  loaded.queue->hooks().deleteTempFiles = [store, &context](int slot,
                                                            const job::JobRecord& record) {
    DeleteTemporaryFiles(store, context, slot, record);
  };
  loaded.queue->LoadQueue();
  return loaded;
}

// Parses the single SLOT argument; prints the reason and answers false when it is not a slot.
bool ParseSlot(const CliContext& context, const char* command, int* slot) {
  if (context.args.size() != 1) {
    std::fprintf(stderr, "korvindel-cli: usage: korvindel-cli %s SLOT\n", command);
    return false;
  }
  const std::string& text = context.args[0];
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 ||
      !job::JobQueue::IsValidSlot(static_cast<int>(value)) || value != static_cast<int>(value)) {
    std::fprintf(stderr, "korvindel-cli: bad slot number '%s' (a number from 0 to %d)\n",
                 text.c_str(), job::kQueueSlots - 1);
    return false;
  }
  *slot = static_cast<int>(value);
  return true;
}

// A change the store refused: the queue on disk is as it was.
int NotSaved(const LoadedQueue& loaded) {
  std::fprintf(stderr, "korvindel-cli: the queue could not be saved to %s; nothing changed\n",
               loaded.store ? loaded.store->path().c_str() : "the settings store");
  return kExitStoreFailed;
}

// Explains why an operation left the slot alone.
int Refuse(const job::JobQueue& queue, int slot, const char* what) {
  const job::JobState state = queue.StateOf(slot);
  if (state == job::JobState::Empty) {
    std::fprintf(stderr, "korvindel-cli: slot %d is empty\n", slot);
  } else if (job::IsRunningState(state)) {
    std::fprintf(stderr, "korvindel-cli: the job in slot %d is running and cannot be %s\n", slot,
                 what);
  } else {
    std::fprintf(stderr, "korvindel-cli: the job in slot %d cannot be %s\n", slot, what);
  }
  return kExitRefused;
}

int RunQueue(CliContext& context) {
  if (!context.args.empty()) {
    std::fprintf(stderr, "korvindel-cli: usage: korvindel-cli queue\n");
    return kExitUsage;
  }
  LoadedQueue loaded = LoadStoredQueue(context);
  for (int slot = 0; slot < job::kQueueSlots; ++slot) {
    const job::JobRecord& record = loaded.queue->slot(slot);
    if (record.LoadState() == job::JobState::Empty) continue;
    const job::QueueViewItem item = job::BuildQueueViewItem(slot, record);
    std::printf("%s\n", item.topLine.c_str());
    for (const std::string& line : item.details) std::printf("  %s\n", line.c_str());
  }
  return kExitOk;
}

int RunDelete(CliContext& context) {
  int slot = 0;
  if (!ParseSlot(context, "delete", &slot)) return kExitUsage;
  LoadedQueue loaded = LoadStoredQueue(context);
  job::JobQueue& queue = *loaded.queue;
  if (!queue.CanDelete(slot)) return Refuse(queue, slot, "deleted");
  // A "no" to the confirmation is the user's choice, not an error.
  if (!queue.DeleteJob(slot, job::AskFirst::Yes))
    std::fprintf(stderr, "korvindel-cli: the job in slot %d was kept\n", slot);
  else if (queue.LastSaveFailed())
    return NotSaved(loaded);
  return kExitOk;
}

int RunUp(CliContext& context) {
  int slot = 0;
  if (!ParseSlot(context, "up", &slot)) return kExitUsage;
  LoadedQueue loaded = LoadStoredQueue(context);
  if (!loaded.queue->MoveJobUp(slot)) return Refuse(*loaded.queue, slot, "moved up");
  if (loaded.queue->LastSaveFailed()) return NotSaved(loaded);
  return kExitOk;
}

int RunDown(CliContext& context) {
  int slot = 0;
  if (!ParseSlot(context, "down", &slot)) return kExitUsage;
  LoadedQueue loaded = LoadStoredQueue(context);
  if (!loaded.queue->MoveJobDown(slot)) return Refuse(*loaded.queue, slot, "moved down");
  if (loaded.queue->LastSaveFailed()) return NotSaved(loaded);
  return kExitOk;
}

// Finished and cancelled jobs are never stored, so a queue loaded afresh has none to clear;
// the command still runs the same operation the Clear Completed button does.
int RunClear(CliContext& context) {
  if (!context.args.empty()) {
    std::fprintf(stderr, "korvindel-cli: usage: korvindel-cli clear\n");
    return kExitUsage;
  }
  LoadedQueue loaded = LoadStoredQueue(context);
  loaded.queue->ClearCompleted();
  return kExitOk;
}

const CommandRegistrar kQueue("queue", "queue                 the queue view, job by job",
                              RunQueue);
const CommandRegistrar kDelete("delete", "delete SLOT           remove a job (asks first)",
                               RunDelete);
const CommandRegistrar kUp("up", "up SLOT               move a job up the queue", RunUp);
const CommandRegistrar kDown("down", "down SLOT             move a job down the queue", RunDown);
const CommandRegistrar kClear("clear", "clear                 clear finished and cancelled jobs",
                              RunClear);

}  // namespace
}  // namespace korvindel::cli
