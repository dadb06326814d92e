// A program-like setup for the shell tests: a private store, settings folders and runtime
// folder below a temporary directory, a scripted pop-up service and a queue.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>

#include "korvindel/job/job_queue.h"
#include "korvindel/shell/app.h"
#include "korvindel/shell/startup.h"
#include "platform/registry_store.h"
#include "ui/toolkit.h"

namespace korvindel::shell {

// Derived fixtures call this SetUp before their own work and this TearDown after it. The queue
// holds a raw pointer to the store and app_ holds raw pointers to both, so the members are
// declared in an order that destroys app_ first and the store last of the three.
class ShellFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X characters, so this has to be a writable array.
    char pattern[] = "/tmp/korvindel-shell-XXXXXX";
    root_ = mkdtemp(pattern);
    env_vars_ = {{"HOME", root_ + "/home"}, {"XDG_CACHE_HOME", root_ + "/cache"}};
    std::filesystem::create_directories(root_ + "/home");
    std::filesystem::create_directories(root_ + "/run");
    store_ = platform::RegistryStore::Open(root_ + "/registry.sqlite");
    queue_ = std::make_unique<job::JobQueue>(store_.get(), &popups_);
    app_.store = store_.get();
    app_.queue = queue_.get();
    // Looks names up in env_vars_ at each call, so a test can change the map later, and a name
    // that isn't there counts as unset whatever the real environment holds.
    app_.settingsEnv.getenv = [this](std::string_view name) -> std::optional<std::string> {
      auto found = env_vars_.find(std::string(name));
      if (found == env_vars_.end()) return std::nullopt;
      return found->second;
    };
    app_.settingsEnv.machine_id_path = root_ + "/machine-id";
    app_.settingsEnv.program_dir = root_ + "/bin";
    tk_.SetPopups(&popups_);
  }

  void TearDown() override {
    tk_.SetPopups(nullptr);
    std::filesystem::remove_all(root_);
  }

  // Options for a normal start that passes on any machine: every companion counts as present, and
  // the private runtime folder keeps the instance lock apart from other runs.
  StartupOptions Options() {
    StartupOptions options;
    options.program_dir = root_ + "/bin";
    options.companionPresent = [](const CompanionFile&) { return true; };
    options.runtime_dir = root_ + "/run";
    return options;
  }

  // Makes a slot look busy without starting an encoder. Both the slot's state and the current
  // index are set; -1 in currentJob stands for no job.
  void MarkJobRunning(int slot) {
    queue_->slot(slot).StoreState(job::JobState::X264Pass1);
    queue_->currentJob = slot;
  }

  std::string root_;
  std::map<std::string, std::string> env_vars_;
  std::unique_ptr<platform::RegistryStore> store_;
  ui::ScriptedPopups popups_;
  std::unique_ptr<job::JobQueue> queue_;
  ui::Toolkit tk_;
  App app_;
};

}  // namespace korvindel::shell
