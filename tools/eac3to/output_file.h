// An output file written under a temporary name and renamed into place only when the run
// succeeds, so a failed or interrupted run never leaves a partial file under the final name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace eac3to {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Open(const std::string& final_path, std::string* error);
  void Write(const uint8_t* data, size_t size);
  // Overwrites bytes already written (a header whose sizes are known at the end only).
  bool Rewrite(int64_t offset, const uint8_t* data, size_t size);
  // Flushes, closes and renames; false (with the reason) when any write failed.
  bool Commit(std::string* error);
  // Closes and deletes the temporary file.
  void Abort();

  const std::string& final_path() const { return final_path_; }
  const std::string& temp_path() const { return temp_path_; }
  int64_t bytes_written() const { return bytes_written_; }
  bool failed() const { return failed_; }
  // For writers that produce the file themselves (the FLAC muxer): only rename on commit.
  void CloseForExternalWriter();

 private:
  void Flush();

  std::string final_path_;
  std::string temp_path_;
  int fd_ = -1;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
  int64_t bytes_written_ = 0;
  bool failed_ = false;
  int saved_errno_ = 0;
};

}  // namespace eac3to
