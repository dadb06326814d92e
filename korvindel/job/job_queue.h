// The table of 100 job slots and its persistence in the per-user store. The slot index is the
// job's identity for its whole life: it names the job's stored value ("Job_%d") and its
// temporary files.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "korvindel/job/job_record.h"

namespace korvindel::platform {
class RegistryStore;
class UserQuestions;
}  // namespace korvindel::platform

namespace korvindel::job {

inline constexpr int kQueueSlots = 100;

// Texts of the delete confirmation.
inline constexpr std::string_view kDeleteConfirmTitle = "CONFIRM";
inline constexpr std::string_view kDeleteConfirmText =
    "This will remove the selected job and TEMP files.\n\nAre you sure?";

// Whether DeleteJob asks the user first (the Delete button) or not (the pop-up menu's Remove).
enum class AskFirst { No, Yes };

// Where the rest of the program plugs into queue changes. Every hook may be left empty.
struct JobQueueHooks {
  // Rebuild the queue view from the table (RedrawQueue).
  std::function<void()> redraw;
  // Select the queue view's item of a slot after a move.
  std::function<void(int slot)> selectItem;
  // Enable or dim the Delete/Up/Down buttons for the selection (UpdateQueueButtons).
  std::function<void()> updateButtons;
  // Delete a job's temporary files, forced even in debug mode (BorraTemporals with force);
  // called before the slot is cleared, so the record is still intact.
  std::function<void(int slot, const JobRecord& record)> deleteTempFiles;
};

class JobQueue {
 public:
  // Both pointers may be null: without a store nothing is persisted (store failures are
  // silent by design), without pop-ups a confirmation counts as "no".
  JobQueue(platform::RegistryStore* store, platform::UserQuestions* popups);
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  void SetStore(platform::RegistryStore* store) { store_ = store; }
  void SetPopups(platform::UserQuestions* popups) { popups_ = popups; }
  JobQueueHooks& hooks() { return hooks_; }

  // The slots. The pipeline thread reads and writes the running job's record in place;
  // `state` and `frameCount` go through the record's atomic accessors.
  JobRecord& slot(int index) { return slots_[static_cast<size_t>(index)]; }
  const JobRecord& slot(int index) const { return slots_[static_cast<size_t>(index)]; }
  JobState StateOf(int index) const { return slot(index).LoadState(); }
  static bool IsValidSlot(int index) { return index >= 0 && index < kQueueSlots; }

  // Guards the text fields of the running job's record, which the pipeline rewrites in place
  // (the mux step's chapter and codec normalisation): the worker writes them, and readers on
  // another thread (the queue view, SaveQueue) read them, only while holding it.
  std::mutex& record_mutex() const { return record_mutex_; }

  // The slot the pipeline works on, or -1 when no job runs.
  std::atomic<int> currentJob{-1};

  // The lowest Empty slot, or -1 when all are taken.
  int FindFreeSlot() const;
  // The lowest Pending or Stopped slot (or Failed too when includeFailed), or -1.
  int NextRunnableJob(bool includeFailed) const;

  // Writes every slot in one store transaction: Empty, Finished and Canceled slots have their
  // value removed, the others are written whole. Returns false when the store refused the
  // transaction (the caller does not report it; the queue stays as it is in memory).
  bool SaveQueue();
  // Whether the most recent save failed, so that a front end that saved through one of the
  // operations below can still tell the user nothing was kept.
  bool LastSaveFailed() const { return last_save_failed_.load(); }
  // Reads every slot from the store; called once at start-up. Running states come back as
  // Stopped; values with an unknown state code are removed from the store.
  void LoadQueue();

  // Each of these answers whether it changed the queue.
  bool DeleteJob(int slot, AskFirst askFirst);
  bool MoveJobUp(int slot);
  bool MoveJobDown(int slot);
  // Finished and Canceled slots become Empty; the store is not written (they are never there).
  bool ClearCompleted();
  // Sets a slot's state, redraws the view and saves the queue.
  void SetJobState(int slot, JobState state);

  // The tests behind MoveJobUp, MoveJobDown and DeleteJob, for enabling buttons and menu items.
  bool CanMoveUp(int slot) const;
  bool CanMoveDown(int slot) const;
  bool CanDelete(int slot) const;

 private:
  void Redraw() const;
  void SwapSlots(int a, int b);
  bool SaveAll();

  std::array<JobRecord, kQueueSlots> slots_{};
  platform::RegistryStore* store_ = nullptr;
  platform::UserQuestions* popups_ = nullptr;
  JobQueueHooks hooks_;
  // The GUI thread and the pipeline thread both save; one store connection takes one
  // transaction at a time.
  std::mutex save_mutex_;
  mutable std::mutex record_mutex_;  // taken after save_mutex_, never before it
  std::atomic<bool> last_save_failed_{false};
};

// The store value name of a slot: "Job_%d".
std::string SlotValueName(int slot);

}  // namespace korvindel::job
