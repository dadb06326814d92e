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
#include "tests/support/loopback_http_server.h"
#include "tests/support/test_support.h"

namespace korvindel {
namespace {

namespace fs = std::filesystem;

using CliResult = test_support::CapturedRun;

// Gives each test its own home, config and cache below one temporary folder, so that neither the
// user's settings nor the user's queue is touched. The folder is named by process id alone, so
// tests in one process share the name in turn: TearDown has to remove it before the next SetUp.
class CliOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("korvindel-cli-open-" + std::to_string(getpid()));
    fs::create_directories(dir_ / "home");
    // The name is test data: the expected output name "The Big Film (2010)" and the search sent to
    // the title site both come from it.
    mkv_ = dir_ / "The.Big.Film.2010.1080p.mkv";
    // A failed assertion here keeps the test body from running. The 448k audio is what later shows
    // up as "448 Kbps" in the open listing.
    ASSERT_TRUE(test_support::MakeSmallClip(mkv_, {.audio_bitrate = "448k"}));
  }
  void TearDown() override { fs::remove_all(dir_); }

  CliResult Run(const std::vector<std::string>& args,
                std::vector<std::pair<std::string, std::string>> env = {}) {
    // The three folder variables are put in front of those a test passes itself, so every run in
    // the fixture gets them.
    env.insert(env.begin(), {{"HOME", (dir_ / "home").string()},
                             {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                             {"XDG_CACHE_HOME", (dir_ / "cache").string()}});
    return test_support::RunCapturing(std::string(KORVINDEL_PROGRAM_DIR) + "/korvindel-cli", args,
                                      env, dir_);
  }

  // Reads the queue straight from the store instead of asking the program, so a test sees what was
  // really saved. nullopt stands for a store that does not open, a slot without a value, or a
  // value of the wrong size.
  std::optional<job::JobRecord> StoredJob(int slot) {
    auto store =
        platform::RegistryStore::Open((dir_ / "config" / "korvindel" / "registry.sqlite").string());
    if (!store) return std::nullopt;
    const auto value =
        store->Read(platform::kProductKey, "Job_" + std::to_string(slot), job::kJobRecordSize);
    // The size has to be checked before the copy, which always takes kJobRecordSize bytes.
    if (value.status != platform::ReadStatus::Ok || value.data.size() != job::kJobRecordSize) {
      return std::nullopt;
    }
    job::JobRecord record;
    // A job is stored as the raw bytes of JobRecord, so a change to the layout of that type
    // changes what is read here.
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
  // The text ends at the open bracket on purpose: what follows in the line is not pinned down. The
  // audio is number 2 because the video track is number 1.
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
  // A source named relative to the current folder is kept as a whole path: the job may be
  // started from anywhere.
  const std::string relative = fs::relative(mkv_, fs::current_path()).string();
  // Makes sure the argument really is relative; with an absolute one, the check of sourcePath
  // below would prove nothing.
  ASSERT_NE(relative.front(), '/');
  CliResult r = Run({"add", relative, "--media", "8", "--audio-target", "448"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("ADDED: slot 0\n"), std::string::npos) << r.out;
  const std::optional<job::JobRecord> job = StoredJob(0);
  // Has to stop the test when there is no job, since the lines below dereference it.
  ASSERT_TRUE(job.has_value());
  EXPECT_EQ(job->LoadState(), job::JobState::Pending);
  // Media are numbered from 1 on the command line and from 0 in the record, so "--media 8" is
  // stored as 7, with the label "MKV Remux".
  EXPECT_EQ(job->medium, 7);
  EXPECT_EQ(job->videoRate, 1);
  EXPECT_EQ(job->videoUntouched, 1);
  EXPECT_EQ(job->audioTarget, 448);
  EXPECT_EQ(job::TextOf(job->mediaLabel), "MKV Remux");
  EXPECT_EQ(job::TextOf(job->outputName), "The Big Film (2010)");
  EXPECT_EQ(job->sourceIsMkv, 1);
  EXPECT_EQ(job::TextOf(job->sourcePath), mkv_.string());
  EXPECT_EQ(job->videoTrackNo, 1);
  EXPECT_EQ(job->audioTrackNo, 2);

  // The trailing slash leaves a folder with no file name in it. Here the medium is given by its
  // label rather than its number.
  r = Run({"add", mkv_.string(), "--media", "MKV Remux", "--out", (dir_ / "out").string() + "/"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("[JOB CAN NOT BE ADDED] The output \"" + (dir_ / "out").string() +
                       "/\" has no valid name."),
            std::string::npos)
      << r.err;
  // Slot 0 still holds the job from above, so the slot after it is the one to look at.
  EXPECT_FALSE(StoredJob(1).has_value());
}

TEST_F(CliOpenTest, AddThatCannotBeSavedFailsWith74) {
  const std::string path = (dir_ / "config" / "korvindel" / "registry.sqlite").string();
  // Opening the store first puts it in place for RefuseStoreWrites. The returned handle is a
  // temporary and is gone when this line ends, before the program runs.
  ASSERT_TRUE(platform::RegistryStore::Open(path));
  ASSERT_TRUE(job::testing::RefuseStoreWrites(path));
  const CliResult r = Run({"add", mkv_.string(), "--media", "8"});
  EXPECT_EQ(r.exit_code, 74) << r.out;
  // The success line must not appear either, or a script that reads the output would believe in a
  // job that was never saved.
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
  // Fills the file with a fixed pattern instead of random bytes, so a failure can be repeated. The
  // product is shifted first and then cut to one byte: the file starts 0, 221 (7919 / 8 = 989,
  // less 768), 187.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
  ASSERT_TRUE(test_support::WriteBytes(noise, bytes));
  const fs::path empty = dir_ / "empty.mkv";
  ASSERT_TRUE(test_support::WriteBytes(empty, {}));
  const fs::path fifo = dir_ / "fifo.m2ts";
  // Nobody ever writes to this FIFO, so a plain open for reading would wait forever. The program
  // has to look at the file type before it opens the source.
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
    // Both commands must refuse alike, so that add cannot let in what open rejects.
    for (const char* command : {"open", "add"}) {
      const CliResult r = Run({command, c.source, "--media", "8"});
      SCOPED_TRACE(std::string(command) + " " + c.source);
      EXPECT_NE(r.exit_code, 0);
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
  }
  // Looked at once, after all the add runs: not one of them may have left a job.
  EXPECT_FALSE(StoredJob(0).has_value());
}

TEST_F(CliOpenTest, RefusesWhatThePanelsWouldNotOffer) {
  // Arguments that are refused, or a missing source argument, end with 64; a well-formed call
  // whose file does not exist ends with 1.
  EXPECT_EQ(Run({"open", mkv_.string(), "--audio-target", "1"}).exit_code, 64);
  EXPECT_EQ(Run({"open", mkv_.string(), "--mode3d", "sbs"}).exit_code, 64);
  EXPECT_EQ(Run({"open", (dir_ / "missing.mkv").string()}).exit_code, 1);
  EXPECT_EQ(Run({"open"}).exit_code, 64);
}

// The output name from the title site (a loopback stand-in): the stored mode, or --scrape for
// one call; mode 0 asks nothing.
TEST_F(CliOpenTest, OpenNamesTheOutputFromTheTitleSite) {
  using test_support::LoopbackHttpServer;
  std::string origin;
  // origin is captured by reference because the address is known only once the server exists. It
  // has to be filled in before the first run, as the title page quotes it.
  LoopbackHttpServer site([&origin](const LoopbackHttpServer::Request& r) {
    // Only this exact search has a result. Any other text gets the empty result page at the end,
    // so a wrongly built query shows up as a wrong output name.
    if (r.path == "/find?s=tt&q=the+big+film+(2010)") {
      return LoopbackHttpServer::Reply{
          200, "<title>Find - IMDb</title><table class=\"findList\"><a href=\"/title/tt10/\">"};
    }
    if (r.path == "/title/tt10/") {
      return LoopbackHttpServer::Reply{
          200, "<meta property=\"og:url\" content=\"" + origin +
                   "/title/tt10/\"><title>Le Grand Film (2010) - IMDb</title><span "
                   "class=\"title-extra\">\"The Big Film: Part One\" <i>(original)</i></span>"};
    }
    return LoopbackHttpServer::Reply{200, "<title>Find - IMDb</title>"};
  });
  origin = site.origin();
  const std::vector<std::pair<std::string, std::string>> env = {{"KORVINDEL_IMDB_URL", origin}};
  const std::string out = "OUT: " + (dir_ / "home").string() + "/Korvindel/";

  CliResult r = Run({"open", mkv_.string(), "--media", "MKV crf"}, env);  // stored mode 1
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Mode 1 joins the page title and the original title. The colon in "The Big Film: Part One"
  // becomes a comma in the file name.
  EXPECT_NE(r.out.find(out + "Le Grand Film (2010) - The Big Film, Part One.mkv\n"),
            std::string::npos)
      << r.out;
  r = Run({"open", mkv_.string(), "--media", "MKV crf", "--scrape", "4"}, env);
  EXPECT_NE(r.out.find(out + "The Big Film, Part One (2010).mkv\n"), std::string::npos) << r.out;
  // Each run sends one search and one title page request, in that order, and the second run
  // repeats both: no answer is kept between runs.
  EXPECT_EQ(site.paths(),
            (std::vector<std::string>{"/find?s=tt&q=the+big+film+(2010)", "/title/tt10/",
                                      "/find?s=tt&q=the+big+film+(2010)", "/title/tt10/"}));
  r = Run({"open", mkv_.string(), "--media", "MKV crf", "--scrape", "0"}, env);
  // With mode 0 the year stays as it stands in the file name, without brackets, and the request
  // count below remains at 4.
  EXPECT_NE(r.out.find(out + "The Big Film 2010.mkv\n"), std::string::npos) << r.out;
  EXPECT_EQ(site.paths().size(), 4u);
  // --scrape is for one call: the stored mode is still 1.
  EXPECT_NE(Run({"settings"}).out.find("Scrape=1\n"), std::string::npos);
  EXPECT_EQ(Run({"open", mkv_.string(), "--scrape", "6"}).exit_code, 64);
}

// korvindel-cli update against a loopback stand-in of the maker's server.
TEST_F(CliOpenTest, UpdatePrintsWhatTheServerAnnounced) {
  using test_support::LoopbackHttpServer;
  // The server reads this variable at each request, so a new value before a run changes what that
  // run is told.
  std::string answer;
  LoopbackHttpServer server([&answer](const LoopbackHttpServer::Request&) {
    return LoopbackHttpServer::Reply{200, answer};
  });
  const std::vector<std::pair<std::string, std::string>> env = {
      {"KORVINDEL_UPDATE_URL", server.origin()}};
  // An announcement is the version and the download address, separated by "|".
  answer = "2.2.0|https://korvindel.example.org/get";
  CliResult r = Run({"update"}, env);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "NEW VERSION: 2.2.0\nYOU HAVE: 2.1.7\nDOWNLOAD: https://korvindel.example.org/get\n");
  answer = "OK";
  r = Run({"update"}, env);
  EXPECT_EQ(r.out, "UP TO DATE: 2.1.7\n");
  // A newer version alone is not enough: with an address that is no web link, the whole
  // announcement is turned down and the run fails.
  answer = "2.2.0|javascript:alert(1)";
  r = Run({"update"}, env);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out.rfind("NO UPDATE ANNOUNCED: ", 0), 0u) << r.out;
  // One request for each of the three runs so far; the count must hold before element 0 is read.
  ASSERT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(server.requests()[0].path.rfind("/Korvindel/versio.cgi?ver=2.1.7&modo=64&id=", 0), 0u);
  // The id is not known to the test, so only its length of 32 characters is checked. The version
  // 2.1.7 is written out in this test and has to follow the program's own.
  EXPECT_EQ(server.requests()[0].path.size(),
            std::string("/Korvindel/versio.cgi?ver=2.1.7&modo=64&id=").size() + 32);
  r = Run({"update"});  // ctest's closed port
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out.rfind("NO ANSWER: ", 0), 0u) << r.out;
}

}  // namespace
}  // namespace korvindel
