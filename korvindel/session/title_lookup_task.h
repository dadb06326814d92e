// The title lookup of an opened source, off the caller's thread: the network may take seconds,
// and the window must stay responsive meanwhile. One lookup at a time; starting another or
// destroying the task cancels the one running and waits for it (the transport checks the
// cancel flag at least once a second).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "korvindel/lookup/title_name.h"

namespace korvindel::session {

// Makes the lookup for one run; `cancel` turns true when the run is no longer wanted.
using TitleLookupFactory = std::function<lookup::TitleLookup(const std::atomic<bool>* cancel)>;

class TitleLookupTask {
 public:
  TitleLookupTask() = default;
  ~TitleLookupTask();
  TitleLookupTask(const TitleLookupTask&) = delete;
  TitleLookupTask& operator=(const TitleLookupTask&) = delete;

  // Names raw_title by `mode` with the factory's lookup on a worker thread; `arrived` (may be
  // empty) is called on that thread once the name is ready.
  void Start(std::string raw_title, int mode, const TitleLookupFactory& factory,
             std::function<void()> arrived);
  // Cancels the running lookup, waits for it and drops any result.
  void Cancel();
  // Waits until the running lookup has ended.
  void Wait();
  // The name of the last run, once; nothing while it runs or after it was taken.
  std::optional<lookup::NamedTitle> Take();

 private:
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  std::mutex mutex_;
  std::optional<lookup::NamedTitle> result_;
};

}  // namespace korvindel::session
