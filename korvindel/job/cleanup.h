// Deleting a job's temporary files, exactly those the job's steps can have made, and the
// folder/file deletion the pop-up menu and the muxing step use.
#pragma once

#include <string>
#include <vector>

#include "korvindel/job/job_files.h"
#include "korvindel/job/job_record.h"

namespace korvindel::job {

// The files BorraTemporals deletes for a job, in its order (existing or not). Shared files
// of the temporary folder (error_log.txt, x264_lookahead.clbin) are never among them.
std::vector<std::string> TemporaryFilesOf(const JobRecord& job, const JobContext& ctx);

enum class ForceCleanup { No, Yes };
// Deletes the job's temporary files; in debug mode nothing unless forced. Errors are ignored.
void BorraTemporals(const JobRecord& job, const JobContext& ctx, ForceCleanup force);

// Deletes a folder with everything in it, or a single file; paths shorter than 4 characters
// are refused. Errors are ignored.
void DeleteFolder(const std::string& path);

// What an output path held before a step wrote to it, so that a failed step removes only what
// it created itself.
class OutputSnapshot {
 public:
  explicit OutputSnapshot(const std::string& path);
  // Removes what was created since the snapshot: the whole path when it did not exist, else
  // the new entries of a folder; an existing file is left alone.
  void RemoveCreated() const;

 private:
  std::string path_;
  bool existed_ = false;
  bool was_folder_ = false;
  std::vector<std::string> entries_;
};

}  // namespace korvindel::job
