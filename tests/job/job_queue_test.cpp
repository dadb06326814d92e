/*
 * Exercises the job queue against a registry store in a temporary folder: the byte layout of a
 * record, the rules for loading and saving, moves, deletion, and two threads saving at once. A
 * test fills slots directly or writes raw values to the store, calls a queue operation, and then
 * compares the slots in memory with the stored values and with what the hooks recorded. Memory and
 * store are separate on purpose, because much of what is checked is when one is carried over to
 * the other. Records are mostly compared as whole byte vectors, which works because they are
 * cleared before they are filled.
 */
#include "korvindel/job/job_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/registry_store.h"
#include "tests/job/job_test_support.h"
#include "ui/popups.h"

namespace korvindel::job {
namespace {

using platform::kProductKey;
using platform::ReadStatus;
using platform::RegistryStore;
using testing::MakeJob;

// Copies the raw memory of the record, which is also the form in which it is stored, so two
// records are equal here only if the unused bytes after each text match as well.
std::vector<uint8_t> Bytes(const JobRecord& record) {
  const auto* p = reinterpret_cast<const uint8_t*>(&record);
  return std::vector<uint8_t>(p, p + kJobRecordSize);
}

// Builds the value byte by byte, so the offset needs no alignment: 04 03 02 01 gives 0x01020304.
// The top byte is widened to unsigned before the shift because 0x80 or more would otherwise be
// shifted into the sign bit of an int. The vector must reach at least offset + 3.
int32_t Int32At(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<int32_t>(bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
                              static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

// Reads up to the first zero byte, so a field without a terminator would run on into the next one.
std::string TextAt(const std::vector<uint8_t>& bytes, size_t offset) {
  return std::string(reinterpret_cast<const char*>(bytes.data() + offset));
}

class JobQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = RegistryStore::Open((dir_.path() / "registry.sqlite").string());
    ASSERT_TRUE(store_);
    queue_ = std::make_unique<JobQueue>(store_.get(), &popups_);
    queue_->hooks().redraw = [this] { ++redraws_; };
    queue_->hooks().selectItem = [this](int slot) { selected_ = slot; };
    queue_->hooks().updateButtons = [this] { ++button_updates_; };
    // The name is copied during the call, so a test can tell whether the record was still filled
    // when the clean-up ran.
    queue_->hooks().deleteTempFiles = [this](int slot, const JobRecord& record) {
      cleaned_.push_back(slot);
      cleaned_names_.emplace_back(TextOf(record.outputName));
    };
  }

  // Changes memory only. The store sees the job once an operation of the queue saves.
  void Put(int slot, JobState state, const std::string& tag = "Movie") {
    queue_->slot(slot) = MakeJob(state, tag);
  }
  // The limit is far above the 7480 bytes of a record, so the value of 7481 bytes in the load test
  // can still be found.
  platform::ReadResult Stored(int slot) {
    return store_->Read(kProductKey, SlotValueName(slot), 100000);
  }
  // A failed ASSERT leaves only this helper, and the calling test runs on.
  void StoreRaw(int slot, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(store_->Write(kProductKey, SlotValueName(slot), platform::RegType::Binary,
                              bytes.data(), bytes.size()));
  }
  // A second queue loaded from the same store, as the next start of the program sees it.
  std::unique_ptr<JobQueue> Reloaded() {
    auto queue = std::make_unique<JobQueue>(store_.get(), nullptr);
    queue->LoadQueue();
    return queue;
  }

  // The order of these members matters: they are destroyed from last to first, so the queue goes
  // before the popups and the store it points to, and the store goes before its folder.
  testing::TempDir dir_{"job-queue"};
  std::unique_ptr<RegistryStore> store_;
  ui::ScriptedPopups popups_;
  std::unique_ptr<JobQueue> queue_;
  int redraws_ = 0;
  // -1 is no valid slot, so it shows that the selection hook has not run.
  int selected_ = -1;
  int button_updates_ = 0;
  std::vector<int> cleaned_;
  std::vector<std::string> cleaned_names_;
};

// Fields are set by name but checked by raw offset, so a field that is moved or resized fails here
// even though all code using the names would still compile. Values stored earlier depend on these
// positions.
TEST(JobRecordTest, StoredBytesSitAtTheDocumentedOffsets) {
  JobRecord record = MakeJob(JobState::Failed);
  record.videoRate = 0x01020304;
  record.audioTrackNo = 2;
  record.subtitleTrackNo = 5;
  record.videoWidth = 1920;
  record.cropHeight = 800;
  record.mode3d = static_cast<int8_t>(Mode3d::MvcIsoLeftMvc);
  record.openedFromMpls = 1;
  SetText(record.chapters, "00:00:00.000;00:10:00.000");
  SetText(record.x264Extra, "--aq-mode 3");

  const std::vector<uint8_t> bytes = Bytes(record);
  ASSERT_EQ(bytes.size(), 7480u);
  EXPECT_EQ(Int32At(bytes, 0), 12);
  EXPECT_EQ(bytes[4], 0x04);  // little-endian
  EXPECT_EQ(Int32At(bytes, 4), 0x01020304);
  EXPECT_EQ(Int32At(bytes, 12), 8000);
  EXPECT_EQ(bytes[32], 2);
  EXPECT_EQ(bytes[35], 5);
  EXPECT_EQ(Int32At(bytes, 36), 1920);
  EXPECT_EQ(TextAt(bytes, 64), "AVC");
  EXPECT_EQ(TextAt(bytes, 80), "Movie");
  EXPECT_EQ(TextAt(bytes, 860), "/home/user/Korvindel/Movie");
  EXPECT_EQ(TextAt(bytes, 4200), "00:00:00.000;00:10:00.000");
  EXPECT_EQ(TextAt(bytes, 7200), "slow");
  EXPECT_EQ(TextAt(bytes, 7320), "--aq-mode 3");
  EXPECT_EQ(Int32At(bytes, 7452), 800);
  EXPECT_EQ(bytes[7460], 11);
  // This text starts at an odd offset and has 16 bytes before the flag in the last byte, so
  // padding slipped in between the small fields at the end would show up here.
  EXPECT_EQ(TextAt(bytes, 7463), "00800.mpls");
  EXPECT_EQ(bytes[7479], 1);
}

// An 8-byte field holds at most 7 bytes of text and a terminator, and a character that does not
// fit whole is dropped whole. "abcdefé" is 6 + 2 = 8 bytes: a plain cut at 7 would keep half of
// the é, so 6 bytes remain. "Bokmål!" is also 8 bytes, but there the cut falls between characters
// and only the "!" goes.
TEST(JobRecordTest, TextsAreCutWithoutSplittingACharacter) {
  struct Case {
    const char* text;
    const char* expected;  // as held by an 8-byte field
  };
  const Case cases[] = {
      {"23.976", "23.976"},
      {"1234567", "1234567"},          // exactly fills the field with its terminator
      {"12345678", "1234567"},         // one byte too long
      {"abcdefé", "abcdef"},           // the two-byte é would straddle the end
      {"abcde\xE2\x82\xAC", "abcde"},  // so would the three-byte euro sign
      {"abc\xF0\x9F\x98\x80x", "abc\xF0\x9F\x98\x80"},  // a four-byte character that fits
      {"abcd\xF0\x9F\x98\x80", "abcd"},
      {"Bokmål!", "Bokmål"},
  };
  for (const Case& c : cases) {
    JobRecord record;
    ClearRecord(record);
    SetText(record.fpsText, "XXXXXXXXXXXX");  // earlier contents must not survive
    SetText(record.fpsText, c.text);
    EXPECT_EQ(TextOf(record.fpsText), c.expected) << c.text;
    const size_t length = std::strlen(c.expected);
    // The rest of the field must be zero, not just the byte after the text, because the whole
    // record is stored and compared byte by byte.
    for (size_t i = length; i < sizeof record.fpsText; ++i)
      EXPECT_EQ(record.fpsText[i], '\0') << c.text << " byte " << i;
    EXPECT_EQ(record.audioLanguage[0], '\0') << "wrote past the field";
  }
}

// The fixed width makes whatever follows a label start in the same column: "[MVC ENCODER]" has 13
// characters and gets one space. Code 0 is the empty state, whose label is empty, so the loop
// starts at 1.
TEST(JobRecordTest, LabelsArePaddedToFourteen) {
  for (int code = 1; code <= kLastJobState; ++code)
    EXPECT_EQ(JobStateLabel(static_cast<JobState>(code)).size(), 14u) << code;
  EXPECT_EQ(JobStateLabel(JobState::MvcRecode), "[MVC ENCODER] ");
  EXPECT_TRUE(JobStateLabel(JobState::Empty).empty());
}

// A known state at rest loads as it is, a running state (3 to 9) loads as stopped because no
// process survives a restart, and a code of 0, below 0 or above the last state empties the slot
// and deletes the value.
TEST_F(JobQueueTest, LoadAppliesTheRulesForEachStoredValue) {
  struct Case {
    int slot;
    std::vector<uint8_t> value;
    JobState loaded;
    bool value_kept;
  };
  // The state is the first field, so overwriting four bytes sets any code, even one the enum
  // lacks. The resize then cuts the value (100 bytes) or appends a zero byte (one more than a
  // record).
  auto with_state = [](int32_t code, size_t size = kJobRecordSize) {
    std::vector<uint8_t> bytes = Bytes(MakeJob(JobState::Pending));
    std::memcpy(bytes.data(), &code, 4);
    bytes.resize(size);
    return bytes;
  };
  std::vector<Case> cases = {
      {0, with_state(1), JobState::Pending, true},
      {1, with_state(2), JobState::Stopped, true},
      {2, with_state(12), JobState::Failed, true},
      {3, with_state(10), JobState::Finished, true},
      {4, with_state(13), JobState::Empty, false},
      {5, with_state(0), JobState::Empty, false},
      {6, with_state(-1), JobState::Empty, false},
      {7, with_state(static_cast<int32_t>(0x80000000u)), JobState::Empty, false},
      // A value longer than a record is not read, and not deleted either.
      {8, with_state(1, kJobRecordSize + 1), JobState::Empty, true},
      // A shorter one fills the start of the record.
      {9, with_state(2, 100), JobState::Stopped, true},
      {10, {}, JobState::Empty, false},
  };
  // Codes 3 to 9 go to slots 23 to 29, clear of the slots used above, so slot 27 holds code 7.
  for (int32_t running = 3; running <= 9; ++running)
    cases.push_back({20 + running, with_state(running), JobState::Stopped, true});
  for (const Case& c : cases) StoreRaw(c.slot, c.value);

  queue_->LoadQueue();
  for (const Case& c : cases) {
    SCOPED_TRACE("slot " + std::to_string(c.slot));
    EXPECT_EQ(queue_->StateOf(c.slot), c.loaded);
    EXPECT_EQ(Stored(c.slot).status == ReadStatus::Ok, c.value_kept);
    if (c.loaded == JobState::Empty) {
      // A rejected value must leave nothing behind: the whole slot is zero, not just its state.
      EXPECT_EQ(Bytes(queue_->slot(c.slot)), std::vector<uint8_t>(kJobRecordSize, 0));
    }
  }
  // Slot 9 held only the first 100 bytes: the output path (offset 860) stays empty.
  EXPECT_EQ(queue_->slot(9).videoRate, 3200);
  EXPECT_EQ(TextOf(queue_->slot(9).outputPath), "");
  // A loaded job is otherwise the stored bytes.
  EXPECT_EQ(TextOf(queue_->slot(23).outputPath), "/home/user/Korvindel/Movie");
  // Loading rewrites nothing: the running state is still in the store until the next save.
  EXPECT_EQ(Int32At(Stored(27).data, 0), 7);
  // The save is what carries the loaded state back: slot 27 now holds 2 (stopped) where 7 stood.
  ASSERT_TRUE(queue_->SaveQueue());
  EXPECT_EQ(Int32At(Stored(27).data, 0), 2);
}

TEST_F(JobQueueTest, LoadKeepsAnUnterminatedTextInsideItsField) {
  std::vector<uint8_t> bytes = Bytes(MakeJob(JobState::Pending));
  // Fills bytes 860 to 1119, the whole field, so no zero is left to end the text.
  std::memset(bytes.data() + 860, 'x', 260);  // outputPath without its terminator
  StoreRaw(0, bytes);
  queue_->LoadQueue();
  EXPECT_EQ(TextOf(queue_->slot(0).outputPath), std::string(259, 'x'));
  // strlen reads the record without TextOf, which shows that loading put a terminator in the last
  // byte of the field itself.
  EXPECT_EQ(std::strlen(queue_->slot(0).outputPath), 259u);
}

// Loading replaces what is in memory even when there is nothing to read. Other tests rely on this
// to empty the queue between their cases.
TEST_F(JobQueueTest, LoadWithoutTheKeyLeavesTheQueueEmptyAndCreatesNothing) {
  Put(4, JobState::Pending);
  queue_->LoadQueue();
  EXPECT_EQ(queue_->FindFreeSlot(), 0);
  EXPECT_EQ(queue_->StateOf(4), JobState::Empty);
  EXPECT_FALSE(store_->KeyExists(kProductKey));
}

// Done jobs live in memory only, so they are gone at the next start, while a failed job is kept.
// The job in slot 4 is saved with its running state and comes back as stopped.
TEST_F(JobQueueTest, FinishedAndCanceledJobsAreNeverStored) {
  Put(0, JobState::Finished);
  Put(1, JobState::Failed);
  Put(2, JobState::Canceled);
  Put(3, JobState::Pending);
  Put(4, JobState::X264Pass2);
  ASSERT_TRUE(queue_->SaveQueue());
  EXPECT_EQ(Stored(0).status, ReadStatus::Missing);
  EXPECT_EQ(Stored(1).status, ReadStatus::Ok);
  EXPECT_EQ(Stored(2).status, ReadStatus::Missing);
  EXPECT_EQ(Stored(1).type, platform::RegType::Binary);
  EXPECT_EQ(Stored(1).data, Bytes(queue_->slot(1)));

  // A value stored earlier goes when its job completes.
  queue_->SetJobState(3, JobState::Finished);
  EXPECT_EQ(Stored(3).status, ReadStatus::Missing);

  auto next_run = Reloaded();
  EXPECT_EQ(next_run->StateOf(0), JobState::Empty);
  EXPECT_EQ(next_run->StateOf(1), JobState::Failed);
  EXPECT_EQ(next_run->StateOf(2), JobState::Empty);
  EXPECT_EQ(next_run->StateOf(3), JobState::Empty);
  EXPECT_EQ(next_run->StateOf(4), JobState::Stopped);
}

// A save has to compare with the store itself, including the value's type. The queue does not
// change between the two saves, so one that relied on remembering what it last wrote would leave
// both foreign values in place.
TEST_F(JobQueueTest, SaveRewritesEveryValueThatDiffersFromTheQueue) {
  Put(0, JobState::Pending, "Zero");
  Put(1, JobState::Stopped, "One");
  ASSERT_TRUE(queue_->SaveQueue());
  // Changed behind the queue's back: other bytes, and the same bytes under another type.
  StoreRaw(0, Bytes(MakeJob(JobState::Pending, "Other")));
  const std::vector<uint8_t> one = Bytes(queue_->slot(1));
  ASSERT_TRUE(store_->Write(kProductKey, SlotValueName(1), platform::RegType::String, one.data(),
                            one.size()));
  ASSERT_TRUE(queue_->SaveQueue());
  EXPECT_EQ(Stored(0).data, Bytes(queue_->slot(0)));
  EXPECT_EQ(Stored(1).type, platform::RegType::Binary);
  EXPECT_EQ(Stored(1).data, one);
}

// A free slot is the lowest empty one, and a finished job still occupies its slot, hence 2 here.
// The flag of NextRunnableJob decides whether failed jobs count: with it slot 1 is found, without
// it the search goes on to slot 3. Both searches return -1 when they find nothing.
TEST_F(JobQueueTest, FreeSlotAndNextRunnableJob) {
  EXPECT_EQ(queue_->FindFreeSlot(), 0);
  EXPECT_EQ(queue_->NextRunnableJob(true), -1);
  Put(0, JobState::Finished);
  Put(1, JobState::Failed);
  Put(3, JobState::Stopped);
  EXPECT_EQ(queue_->FindFreeSlot(), 2);
  EXPECT_EQ(queue_->NextRunnableJob(false), 3);
  EXPECT_EQ(queue_->NextRunnableJob(true), 1);

  for (int i = 0; i < kQueueSlots; ++i) Put(i, JobState::Pending);
  EXPECT_EQ(queue_->FindFreeSlot(), -1);
  queue_->ClearCompleted();  // frees nothing
  EXPECT_EQ(queue_->FindFreeSlot(), -1);
}

// Clearing works on memory alone, so the finished job's stored value outlives it until a later
// save. Two slots are emptied with a single redraw.
TEST_F(JobQueueTest, ClearCompletedEmptiesOnlyDoneJobsAndWritesNothing) {
  StoreRaw(0, Bytes(MakeJob(JobState::Finished)));  // as left by an older program
  queue_->LoadQueue();
  Put(1, JobState::Canceled);
  Put(2, JobState::Failed);
  EXPECT_TRUE(queue_->ClearCompleted());
  EXPECT_EQ(Bytes(queue_->slot(0)), std::vector<uint8_t>(kJobRecordSize, 0));
  EXPECT_EQ(queue_->StateOf(1), JobState::Empty);
  EXPECT_EQ(queue_->StateOf(2), JobState::Failed);
  EXPECT_EQ(redraws_, 1);
  EXPECT_EQ(Stored(0).status, ReadStatus::Ok);
}

// A move swaps two neighbouring slots. The job itself must be neither empty, done nor running, and
// its neighbour must not be running. A done neighbour can be passed, and an empty one only
// upwards.
TEST_F(JobQueueTest, MovesFollowTheNeighbourRules) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, JobState>> jobs;
    bool up;  // else down
    int slot;
    bool moves;
  };
  using S = JobState;
  const Case cases[] = {
      {"slot 0 cannot move up", {{0, S::Pending}, {1, S::Pending}}, true, 0, false},
      {"slot 99 cannot move down", {{98, S::Pending}, {99, S::Pending}}, false, 99, false},
      {"up into an empty slot", {{3, S::Pending}}, true, 3, true},
      {"never down into an empty slot", {{2, S::Pending}}, false, 2, false},
      {"down to the last slot", {{98, S::Stopped}, {99, S::Pending}}, false, 98, true},
      {"past a finished job", {{4, S::Finished}, {5, S::Failed}}, true, 5, true},
      {"down past a canceled job", {{4, S::Pending}, {5, S::Canceled}}, false, 4, true},
      {"a finished job stays", {{4, S::Pending}, {5, S::Finished}}, true, 5, false},
      {"an empty slot stays", {{4, S::Pending}}, false, 3, false},
      {"a running job stays (up)", {{4, S::Pending}, {5, S::X264Pass1}}, true, 5, false},
      {"a running job stays (down)", {{5, S::Eac3to}, {6, S::Pending}}, false, 5, false},
      {"not up past a running job", {{4, S::TsMuxer}, {5, S::Pending}}, true, 5, false},
      {"not down past a running job", {{4, S::Pending}, {5, S::MkvMerge}}, false, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    queue_->LoadQueue();  // empties the queue (nothing stored yet)
    for (const auto& [slot, state] : c.jobs) Put(slot, state, "job" + std::to_string(slot));
    const JobQueue& view = *queue_;
    const int target = c.up ? c.slot - 1 : c.slot + 1;
    const std::vector<uint8_t> moving = Bytes(view.slot(c.slot));
    // At the ends of the queue the target is -1 or 100, which must not be read.
    const std::vector<uint8_t> other =
        JobQueue::IsValidSlot(target) ? Bytes(view.slot(target)) : std::vector<uint8_t>{};
    EXPECT_EQ(c.up ? view.CanMoveUp(c.slot) : view.CanMoveDown(c.slot), c.moves);
    // Earlier cases have raised these counts, so they restart right before the move.
    redraws_ = button_updates_ = 0;
    selected_ = -1;

    const bool moved = c.up ? queue_->MoveJobUp(c.slot) : queue_->MoveJobDown(c.slot);
    EXPECT_EQ(moved, c.moves);
    if (c.moves) {
      EXPECT_EQ(Bytes(view.slot(target)), moving);
      // Also covers the move into an empty slot: going from 3 up to 2, slot 3 must end up all zero
      // rather than keep a copy of the job.
      EXPECT_EQ(Bytes(view.slot(c.slot)), other);
      EXPECT_EQ(selected_, target);
      EXPECT_EQ(redraws_, 1);
      EXPECT_EQ(button_updates_, 1);
      EXPECT_EQ(Stored(target).data, moving);  // saved at once
    } else {
      EXPECT_EQ(Bytes(view.slot(c.slot)), moving);
      EXPECT_EQ(redraws_ + button_updates_, 0);
      EXPECT_EQ(selected_, -1);
    }
    // A successful move has saved its jobs, so the store is emptied here; otherwise the next
    // LoadQueue would bring them back.
    for (int i = 0; i < kQueueSlots; ++i) store_->Delete(kProductKey, SlotValueName(i));
  }
}

// Empty and running slots are refused before any question. Done jobs go without a question or
// clean-up. The others are cleaned up and removed, after a "yes" if asking was requested, and a
// missing answer counts as "no".
TEST_F(JobQueueTest, DeleteAsksOnlyForQueuedJobsAndCleansTheirFiles) {
  struct Case {
    const char* name;
    JobState state;
    AskFirst ask;
    std::vector<std::string> answers;
    bool asked;
    bool removed;
    bool cleaned;
  };
  using S = JobState;
  const Case cases[] = {
      {"finished: no question, no clean-up", S::Finished, AskFirst::Yes, {}, false, true, false},
      {"canceled: no question", S::Canceled, AskFirst::Yes, {}, false, true, false},
      {"stopped, yes", S::Stopped, AskFirst::Yes, {"yes"}, true, true, true},
      {"stopped, no", S::Stopped, AskFirst::Yes, {"no"}, true, false, false},
      {"failed, unanswered counts as no", S::Failed, AskFirst::Yes, {}, true, false, false},
      {"pending removed from the menu", S::Pending, AskFirst::No, {}, false, true, true},
      {"running job untouched", S::X264Crf, AskFirst::No, {}, false, false, false},
      {"running job untouched (asking)", S::MvcRecode, AskFirst::Yes, {"yes"}, false, false, false},
      {"empty slot", S::Empty, AskFirst::Yes, {"yes"}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::ScriptedPopups popups(c.answers);
    queue_->SetPopups(&popups);
    cleaned_.clear();
    cleaned_names_.clear();
    queue_->LoadQueue();
    Put(7, c.state, "Deleted");
    Put(8, JobState::Pending, "Neighbour");
    ASSERT_TRUE(queue_->SaveQueue());
    // Taken after the save because done jobs have no stored value. For them the later check only
    // makes sure that none appears.
    const bool was_stored = Stored(7).status == ReadStatus::Ok;

    EXPECT_EQ(queue_->DeleteJob(7, c.ask), c.removed);
    ASSERT_EQ(popups.asked().size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(popups.asked()[0].kind, ui::PopupRecord::Kind::Confirm);
      EXPECT_EQ(popups.asked()[0].title, "CONFIRM");
      EXPECT_EQ(popups.asked()[0].text,
                "This will remove the selected job and TEMP files.\n\nAre you sure?");
    }
    EXPECT_EQ(queue_->StateOf(7), c.removed ? JobState::Empty : c.state);
    EXPECT_EQ(Stored(7).status == ReadStatus::Ok, was_stored && !c.removed);
    EXPECT_EQ(queue_->StateOf(8), JobState::Pending);
    if (c.cleaned) {
      EXPECT_EQ(cleaned_, std::vector<int>{7});
      EXPECT_EQ(cleaned_names_, std::vector<std::string>{"Deleted"});  // before clearing
    } else {
      EXPECT_TRUE(cleaned_.empty());
    }
  }
  // The last popups object died with its loop pass, so the queue must not keep pointing to it.
  queue_->SetPopups(nullptr);
}

// A slot out of range, on either side, changes nothing and does not even redraw.
TEST_F(JobQueueTest, SetJobStateRedrawsAndSaves) {
  Put(2, JobState::Pending);
  queue_->SetJobState(2, JobState::X264Pass1);
  EXPECT_EQ(queue_->StateOf(2), JobState::X264Pass1);
  EXPECT_EQ(redraws_, 1);
  EXPECT_EQ(Int32At(Stored(2).data, 0), 5);
  queue_->SetJobState(100, JobState::Pending);  // out of range: ignored
  queue_->SetJobState(-1, JobState::Pending);
  EXPECT_EQ(redraws_, 1);
}

// The pipeline thread changes its job's state (and saves) while the GUI thread moves other
// jobs (and saves): every save must go through whole and the running job must stay put.
TEST_F(JobQueueTest, PipelineAndGuiSaveAtTheSameTime) {
  // The fixture's hooks change plain ints and vectors, which two threads must not do at once.
  queue_->hooks() = {};
  Put(0, JobState::Eac3to, "Running");
  Put(5, JobState::Pending, "A");
  Put(6, JobState::Pending, "B");
  std::thread pipeline([&] {
    for (int i = 0; i < 40; ++i)
      queue_->SetJobState(0, i % 2 ? JobState::X264Pass1 : JobState::X264Pass2);
    // Every state this thread sets is a running one, and the last is fixed, so the result does not
    // depend on how the threads interleave.
    queue_->SetJobState(0, JobState::TsMuxer);
  });
  for (int i = 0; i < 40; ++i) {
    queue_->MoveJobDown(5);
    queue_->MoveJobUp(1);  // refused: slot 0 runs
  }
  // The slots are inspected directly below, so the other thread must have ended first.
  pipeline.join();
  ASSERT_TRUE(queue_->SaveQueue());
  EXPECT_EQ(TextOf(queue_->slot(0).outputName), "Running");
  EXPECT_EQ(TextOf(queue_->slot(5).outputName), "A");  // an even number of swaps
  auto next_run = Reloaded();
  // The last stored state is a running one, so a new start shows it as stopped.
  EXPECT_EQ(next_run->StateOf(0), JobState::Stopped);
  EXPECT_EQ(TextOf(next_run->slot(6).outputName), "B");
}

}  // namespace
}  // namespace korvindel::job
