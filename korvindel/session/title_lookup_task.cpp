/*
 * Runs a title lookup on a worker thread and passes the name back through result_, guarded by the
 * mutex, for Take to collect. Cancel and Wait join the worker, so neither may be called from
 * `arrived`, which runs on it.
 */
#include "korvindel/session/title_lookup_task.h"

#include <utility>

namespace korvindel::session {

TitleLookupTask::~TitleLookupTask() {
  Cancel();
}

void TitleLookupTask::Start(std::string raw_title, int mode, const TitleLookupFactory& factory,
                            std::function<void()> arrived) {
  Cancel();
  // Safe to lower only because Cancel has joined the old worker, which could otherwise miss its
  // cancellation.
  cancel_ = false;
  lookup::TitleLookup lookup = factory ? factory(&cancel_) : lookup::TitleLookup{};
  worker_ = std::thread([this, raw_title = std::move(raw_title), mode, lookup = std::move(lookup),
                         arrived = std::move(arrived)] {
    lookup::NamedTitle named = lookup::NameFromTitle(raw_title, mode, lookup);
    if (cancel_) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      result_ = std::move(named);
    }
    // Called after the lock is released, so `arrived` can call Take without deadlock.
    if (arrived) arrived();
  });
}

void TitleLookupTask::Cancel() {
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  result_.reset();
}

void TitleLookupTask::Wait() {
  if (worker_.joinable()) worker_.join();
}

std::optional<lookup::NamedTitle> TitleLookupTask::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<lookup::NamedTitle> taken = std::move(result_);
  // A moved-from optional still counts as filled; without the reset a second Take would return an
  // emptied name.
  result_.reset();
  return taken;
}

}  // namespace korvindel::session
