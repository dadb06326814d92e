// korvindel-cli open and add, run as built on a Matroska file that ffmpeg makes, with the
// settings and the queue in a temporary folder. A Matroska source needs no eac3to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "korvindel/job/job_record.h"
#include "platform/registry_store.h"
#include "tests/job/job_test_support.h"
#include "tests/support/test_support.h"

namespace korvindel {
namespace {

namespace fs = std::filesystem;

using CliResult = test_support::CapturedRun;

class CliOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("korvindel-cli-open-" + std::to_string(getpid()));
    fs::create_directories(dir_ / "home");
    mkv_ = dir_ / "The.Big.Film.2010.1080p.mkv";
    ASSERT_TRUE(test_support::MakeSmallClip(mkv_, {.audio_bitrate = "448k"}));
  }
  void TearDown() override { fs::remove_all(dir_); }

  CliResult Run(const std::vector<std::string>& args) {
    return test_support::RunCapturing(std::string(KORVINDEL_PROGRAM_DIR) + "/korvindel-cli", args,
                                      {{"HOME", (dir_ / "home").string()},
                                       {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                                       {"XDG_CACHE_HOME", (dir_ / "cache").string()}},
                                      dir_);
  }

  std::optional<job::JobRecord> StoredJob(int slot) {
    auto store =
        platform::RegistryStore::Open((dir_ / "config" / "korvindel" / "registry.sqlite").string());
    if (!store) return std::nullopt;
    const auto value =
        store->Read(platform::kProductKey, "Job_" + std::to_string(slot), job::kJobRecordSize);
    if (value.status != platform::ReadStatus::Ok || value.data.size() != job::kJobRecordSize) {
      return std::nullopt;
    }
    job::JobRecord record;
    std::memcpy(&record, value.data.data(), job::kJobRecordSize);
    return record;
  }

  fs::path dir_, mkv_;
};

TEST_F(CliOpenTest, OpenPrintsBothSections) {
  const CliResult r = Run({"open", mkv_.string(), "--media", "MKV crf"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string home = (dir_ / "home").string();
  EXPECT_NE(r.out.find("SOURCE: " + mkv_.string() + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("S_AUDIO:\n  * 2 :  English  AC-3  448 Kbps  ("), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("CAPITOLS:\nOUT: " + home + "/Korvindel/The Big Film (2010).mkv\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("MEDIA: MKV crf\nBITRATE: 20 (CRF)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("INFO: Info: The video is recoded using a CRF 20. The quality is good :) "
                       "[#008000]\n"),
            std::string::npos)
      << r.out;
}

TEST_F(CliOpenTest, AddStoresTheJobAndRefusesANamelessOutput) {
  CliResult r = Run({"add", mkv_.string(), "--media", "8", "--audio-target", "448"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("ADDED: slot 0\n"), std::string::npos) << r.out;
  const std::optional<job::JobRecord> job = StoredJob(0);
  ASSERT_TRUE(job.has_value());
  EXPECT_EQ(job->LoadState(), job::JobState::Pending);
  EXPECT_EQ(job->medium, 7);
  EXPECT_EQ(job->videoRate, 1);
  EXPECT_EQ(job->videoUntouched, 1);
  EXPECT_EQ(job->audioTarget, 448);
  EXPECT_EQ(job::TextOf(job->mediaLabel), "MKV Remux");
  EXPECT_EQ(job::TextOf(job->outputName), "The Big Film (2010)");
  EXPECT_EQ(job->sourceIsMkv, 1);
  EXPECT_EQ(job->videoTrackNo, 1);
  EXPECT_EQ(job->audioTrackNo, 2);

  r = Run({"add", mkv_.string(), "--media", "MKV Remux", "--out", (dir_ / "out").string() + "/"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("[JOB CAN NOT BE ADDED] The output \"" + (dir_ / "out").string() +
                       "/\" has no valid name."),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(StoredJob(1).has_value());
}

TEST_F(CliOpenTest, AddThatCannotBeSavedFailsWith74) {
  const std::string path = (dir_ / "config" / "korvindel" / "registry.sqlite").string();
  ASSERT_TRUE(platform::RegistryStore::Open(path));
  ASSERT_TRUE(job::testing::RefuseStoreWrites(path));
  const CliResult r = Run({"add", mkv_.string(), "--media", "8"});
  EXPECT_EQ(r.exit_code, 74) << r.out;
  EXPECT_EQ(r.out.find("ADDED"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("the queue could not be saved to " + path + "; nothing added"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(StoredJob(0).has_value());
}

// Sources that are no film are refused when they are opened, with the reason, instead of
// becoming a job that fails later; a FIFO must not block.
TEST_F(CliOpenTest, SourcesWithoutVideoOrUnreadableAreRefused) {
  const fs::path noise = dir_ / "noise.m2ts";
  std::vector<std::uint8_t> bytes(64 * 1024);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
  ASSERT_TRUE(test_support::WriteBytes(noise, bytes));
  const fs::path empty = dir_ / "empty.mkv";
  ASSERT_TRUE(test_support::WriteBytes(empty, {}));
  const fs::path fifo = dir_ / "fifo.m2ts";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  struct Case {
    std::string source;
    std::string says;
  } cases[] = {
      {noise.string(), "[ERROR] No video track found in " + noise.string() + "."},
      {empty.string(), "[ERROR] No video track found in " + empty.string() + "."},
      {fifo.string(), "[ERROR] The source " + fifo.string() + " is not a regular file."},
      {"/dev/zero", "[ERROR] The source /dev/zero is not a regular file."},
  };
  for (const Case& c : cases) {
    for (const char* command : {"open", "add"}) {
      const CliResult r = Run({command, c.source, "--media", "8"});
      SCOPED_TRACE(std::string(command) + " " + c.source);
      EXPECT_NE(r.exit_code, 0);
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
  }
  EXPECT_FALSE(StoredJob(0).has_value());
}

TEST_F(CliOpenTest, RefusesWhatThePanelsWouldNotOffer) {
  EXPECT_EQ(Run({"open", mkv_.string(), "--audio-target", "1"}).exit_code, 64);
  EXPECT_EQ(Run({"open", mkv_.string(), "--mode3d", "sbs"}).exit_code, 64);
  EXPECT_EQ(Run({"open", (dir_ / "missing.mkv").string()}).exit_code, 1);
  EXPECT_EQ(Run({"open"}).exit_code, 64);
}

}  // namespace
}  // namespace korvindel
