// korvindel-cli open and add, run as built on a Matroska file that ffmpeg makes, with the
// settings and the queue in a temporary folder. A Matroska source needs no eac3to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "korvindel/job/job_record.h"
#include "platform/registry_store.h"

extern char** environ;

namespace korvindel {
namespace {

namespace fs = std::filesystem;

struct CliResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool MakeMkv(const fs::path& out) {
  std::vector<std::string> args = {"ffmpeg",
                                   "-v",
                                   "error",
                                   "-y",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "testsrc2=size=320x240:rate=24000/1001:duration=2",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "sine=frequency=440:sample_rate=48000:duration=2",
                                   "-c:v",
                                   "libx264",
                                   "-preset",
                                   "ultrafast",
                                   "-x264-params",
                                   "force-cfr=1",
                                   "-c:a",
                                   "ac3",
                                   "-b:a",
                                   "448k",
                                   "-metadata:s:a:0",
                                   "language=eng",
                                   out.string()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class CliOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("korvindel-cli-open-" + std::to_string(getpid()));
    fs::create_directories(dir_ / "home");
    mkv_ = dir_ / "The.Big.Film.2010.1080p.mkv";
    ASSERT_TRUE(MakeMkv(mkv_));
  }
  void TearDown() override { fs::remove_all(dir_); }

  CliResult Run(const std::vector<std::string>& args) {
    const std::string cli = std::string(KORVINDEL_PROGRAM_DIR) + "/korvindel-cli";
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(cli.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const fs::path out_path = dir_ / "out.txt";
    const fs::path err_path = dir_ / "err.txt";
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("HOME", (dir_ / "home").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
      setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
      const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(err, 2);
      execv(cli.c_str(), argv.data());
      _exit(127);
    }
    CliResult result;
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    result.out = ReadAll(out_path);
    result.err = ReadAll(err_path);
    return result;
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

TEST_F(CliOpenTest, RefusesWhatThePanelsWouldNotOffer) {
  EXPECT_EQ(Run({"open", mkv_.string(), "--audio-target", "1"}).exit_code, 64);
  EXPECT_EQ(Run({"open", mkv_.string(), "--mode3d", "sbs"}).exit_code, 64);
  EXPECT_EQ(Run({"open", (dir_ / "missing.mkv").string()}).exit_code, 1);
  EXPECT_EQ(Run({"open"}).exit_code, 64);
}

}  // namespace
}  // namespace korvindel
