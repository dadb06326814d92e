#include "korvindel/job/job_queue.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/registry_store.h"
#include "platform/user_questions.h"

namespace korvindel::job {
namespace {

constexpr std::string_view kKey = platform::kProductKey;

// A byte copy of a record whose pipeline-owned words are read atomically, so that a save on
// the GUI thread never reads a half-written state or frame count.
void SnapshotRecord(const JobRecord& record, unsigned char* out) {
  static_assert(offsetof(JobRecord, state) == 0 && offsetof(JobRecord, frameCount) == 12);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
  const int32_t state = static_cast<int32_t>(record.LoadState());
  const int32_t frames = record.LoadFrameCount();
  std::memcpy(out, &state, 4);
  std::memcpy(out + 4, bytes + 4, 8);
  std::memcpy(out + 12, &frames, 4);
  std::memcpy(out + 16, bytes + 16, kJobRecordSize - 16);
}

int32_t LittleEndianInt32(const unsigned char* bytes) {
  return static_cast<int32_t>(
      static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
      static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}

}  // namespace

std::string SlotValueName(int slot) {
  char name[16];
  std::snprintf(name, sizeof name, "Job_%d", slot);
  return name;
}

JobQueue::JobQueue(platform::RegistryStore* store, platform::UserQuestions* popups)
    : store_(store), popups_(popups) {}

int JobQueue::FindFreeSlot() const {
  for (int i = 0; i < kQueueSlots; ++i) {
    if (StateOf(i) == JobState::Empty) return i;
  }
  return -1;
}

int JobQueue::NextRunnableJob(bool includeFailed) const {
  for (int i = 0; i < kQueueSlots; ++i) {
    const JobState state = StateOf(i);
    if (state == JobState::Pending || state == JobState::Stopped) return i;
    if (includeFailed && state == JobState::Failed) return i;
  }
  return -1;
}

bool JobQueue::SaveQueue() {
  const bool saved = SaveAll();
  last_save_failed_ = !saved;
  return saved;
}

bool JobQueue::SaveAll() {
  if (store_ == nullptr) return false;
  std::lock_guard<std::mutex> lock(save_mutex_);
  // One transaction for the whole table: a crash part-way leaves the previous queue whole.
  platform::RegistryStore::Transaction transaction(*store_);
  if (!transaction.active()) return false;
  // A store that refuses a write (read-only, a table of another shape) refuses them all:
  // roll back and say so rather than report a queue as saved that is not.
  bool written = store_->CreateKey(kKey);
  unsigned char bytes[kJobRecordSize];
  for (int i = 0; i < kQueueSlots; ++i) {
    const std::string name = SlotValueName(i);
    {
      std::lock_guard<std::mutex> record_lock(record_mutex_);
      SnapshotRecord(slot(i), bytes);
    }
    const JobState state = static_cast<JobState>(LittleEndianInt32(bytes));
    if (state == JobState::Empty || IsCompletedState(state)) {
      written = store_->Delete(kKey, name) && written;
    } else {
      // Most saves follow a change of one job; rewriting only the values that differ keeps a
      // save of the full queue to a few kilobytes instead of 750.
      const platform::ReadResult stored = store_->Read(kKey, name, kJobRecordSize);
      if (stored.status == platform::ReadStatus::Ok && stored.type == platform::RegType::Binary &&
          stored.data.size() == kJobRecordSize &&
          std::memcmp(stored.data.data(), bytes, kJobRecordSize) == 0) {
        continue;
      }
      written =
          store_->Write(kKey, name, platform::RegType::Binary, bytes, kJobRecordSize) && written;
    }
  }
  return written && transaction.Commit();
}

void JobQueue::LoadQueue() {
  for (auto& record : slots_) ClearRecord(record);
  if (store_ == nullptr || !store_->KeyExists(kKey)) return;
  for (int i = 0; i < kQueueSlots; ++i) {
    const std::string name = SlotValueName(i);
    const platform::ReadResult value = store_->Read(kKey, name, kJobRecordSize);
    // Missing, or longer than a record: the slot stays empty.
    if (value.status != platform::ReadStatus::Ok) continue;
    // A shorter value fills the first bytes; the rest stays zero.
    unsigned char bytes[kJobRecordSize] = {};
    if (!value.data.empty()) std::memcpy(bytes, value.data.data(), value.data.size());
    const int32_t code = LittleEndianInt32(bytes);
    if (code < 1 || code > kLastJobState) {
      std::fprintf(stderr,
                   "korvindel: the stored job %s cannot be read (unknown state %d) and is "
                   "dropped\n",
                   name.c_str(), static_cast<int>(code));
      store_->Delete(kKey, name);
      continue;
    }
    JobRecord& record = slot(i);
    std::memcpy(&record, bytes, kJobRecordSize);
    // A job that was running when the program ended resumes as Stopped.
    if (IsRunningState(static_cast<JobState>(code))) record.StoreState(JobState::Stopped);
    // The bytes come from a file outside our control; keep every text inside its field.
    TerminateTextFields(record);
  }
}

bool JobQueue::CanDelete(int index) const {
  if (!IsValidSlot(index)) return false;
  const JobState state = StateOf(index);
  return IsQueuedState(state) || IsCompletedState(state);
}

bool JobQueue::CanMoveUp(int index) const {
  if (!IsValidSlot(index) || index - 1 < 0) return false;
  if (!IsQueuedState(StateOf(index))) return false;
  const JobState above = StateOf(index - 1);
  return above == JobState::Empty || IsQueuedState(above) || IsCompletedState(above);
}

bool JobQueue::CanMoveDown(int index) const {
  if (!IsValidSlot(index) || index + 1 >= kQueueSlots) return false;
  if (!IsQueuedState(StateOf(index))) return false;
  // Unlike moving up, a job is never moved down into an Empty slot.
  const JobState below = StateOf(index + 1);
  return IsQueuedState(below) || IsCompletedState(below);
}

bool JobQueue::DeleteJob(int index, AskFirst askFirst) {
  if (!CanDelete(index)) return false;
  if (IsQueuedState(StateOf(index))) {
    if (askFirst == AskFirst::Yes) {
      if (popups_ == nullptr || !popups_->Confirm(kDeleteConfirmTitle, kDeleteConfirmText))
        return false;
    }
    if (hooks_.deleteTempFiles) hooks_.deleteTempFiles(index, slot(index));
  }
  ClearRecord(slot(index));
  SaveQueue();
  Redraw();
  return true;
}

void JobQueue::SwapSlots(int a, int b) {
  // Neither slot is running (the callers check), so the pipeline does not touch them.
  JobRecord held;
  std::memcpy(&held, &slot(a), kJobRecordSize);
  std::memcpy(&slot(a), &slot(b), kJobRecordSize);
  std::memcpy(&slot(b), &held, kJobRecordSize);
}

bool JobQueue::MoveJobUp(int index) {
  if (!CanMoveUp(index)) return false;
  SwapSlots(index, index - 1);
  Redraw();
  if (hooks_.selectItem) hooks_.selectItem(index - 1);
  if (hooks_.updateButtons) hooks_.updateButtons();
  SaveQueue();
  return true;
}

bool JobQueue::MoveJobDown(int index) {
  if (!CanMoveDown(index)) return false;
  SwapSlots(index, index + 1);
  Redraw();
  if (hooks_.selectItem) hooks_.selectItem(index + 1);
  if (hooks_.updateButtons) hooks_.updateButtons();
  SaveQueue();
  return true;
}

bool JobQueue::ClearCompleted() {
  bool cleared = false;
  for (int i = 0; i < kQueueSlots; ++i) {
    if (IsCompletedState(StateOf(i))) {
      ClearRecord(slot(i));
      cleared = true;
    }
  }
  Redraw();
  return cleared;
}

void JobQueue::SetJobState(int index, JobState state) {
  if (!IsValidSlot(index)) return;
  slot(index).StoreState(state);
  Redraw();
  SaveQueue();
}

void JobQueue::Redraw() const {
  if (hooks_.redraw) hooks_.redraw();
}

}  // namespace korvindel::job
