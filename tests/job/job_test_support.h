// Shared pieces of the job tests: a store in a temporary folder and records to fill it with.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "korvindel/job/job_record.h"
#include "tests/support/test_support.h"

namespace korvindel::job::testing {

// A folder of its own below the system's temporary folder, removed again at the end.
class TempDir : public test_support::ScratchDir {
 public:
  explicit TempDir(const std::string& tag)
      : ScratchDir("korvindel-" + tag + "-" + std::to_string(::getpid())) {}
};

// Makes the store at path refuse every change, as a read-only file or folder would (tests run
// as root here, and permissions refuse root nothing). False when that could not be arranged.
inline bool RefuseStoreWrites(const std::string& path) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK;
  for (const char* what : {"INSERT", "UPDATE", "DELETE"}) {
    const std::string sql = std::string("CREATE TRIGGER refuse_") + what + " BEFORE " + what +
                            " ON registry_values BEGIN SELECT RAISE(ABORT, 'read-only'); END";
    ok = ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  sqlite3_close(db);
  return ok;
}

// A plausible two-pass job to "AVCHD BD5"; `tag` makes records of different slots differ.
inline JobRecord MakeJob(JobState state, const std::string& tag = "Movie") {
  JobRecord record;
  ClearRecord(record);
  record.StoreState(state);
  record.videoRate = 3200;
  record.medium = static_cast<int32_t>(TargetMedium::AvchdBd5);
  record.frameCount = 8000;
  record.audioStreamId = 4352;
  record.audioTarget = 0;
  record.subtitleTarget = 1;
  record.subtitleStreamId = 4608;
  SetText(record.videoCodec, "AVC");
  SetText(record.outputName, tag);
  SetText(record.sourcePath, "/media/discs/" + tag);
  SetText(record.outputPath, "/home/user/Korvindel/" + tag);
  SetText(record.fpsText, "23.976");
  SetText(record.audioCodecId, "A_AC3");
  SetText(record.audioLanguage, "eng");
  SetText(record.subtitleCodecId, "S_HDMV/PGS");
  SetText(record.subtitleLanguage, "eng");
  SetText(record.x264Preset, "slow");
  SetText(record.x264Tune, "film");
  SetText(record.mediaLabel, "AVCHD BD5");
  SetText(record.audioKbpsText, "640");
  SetText(record.playlistFile, "00800.mpls");
  return record;
}

}  // namespace korvindel::job::testing

#include "korvindel/job/job_queue.h"

namespace korvindel::job::testing {

// Two full queues that differ in every stored value: generation 'A' holds 100 pending jobs,
// generation 'B' stopped jobs in the even slots and finished ones (never stored) in the odd.
inline void FillGeneration(JobQueue& queue, char generation) {
  for (int slot = 0; slot < kQueueSlots; ++slot) {
    JobState state = JobState::Pending;
    if (generation == 'B') state = slot % 2 == 0 ? JobState::Stopped : JobState::Finished;
    JobRecord record = MakeJob(state, std::string(1, generation) + std::to_string(slot));
    SetText(record.chapters, std::string(2999, generation));
    queue.slot(slot) = record;
  }
}

}  // namespace korvindel::job::testing
