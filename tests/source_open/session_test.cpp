// The session as both front ends use it, without any panel: open, plan, choose, add; the
// failures it reports through the questions interface; and what it keeps after each.
#include "korvindel/session/session.h"

#include <gtest/gtest.h>

#include "fake_eac3to.h"
#include "korvindel/job/job_queue.h"
#include "korvindel/lookup/imdb_lookup.h"
#include "tests/support/loopback_http_server.h"
#include "ui/popups.h"

namespace korvindel::session {
namespace {

using source::FakeEac3to;
using source::ScratchDir;

const char kHeader[] =
    "eac3to v3.34\ncommand line: eac3to\n"
    "------------------------------------------------------------------------------\n";

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    settings.Media = 3;  // BD-25
    settings.Preset = "slow";
    settings.CRF = 20;
    settings.AudioLang = settings.SubtitleLang = "eng";
  }

  std::unique_ptr<Session> Make() {
    auto services = [this] {
      source::AnalysisServices s;
      s.eac3toPath = "/prog/eac3to/eac3to";
      s.tempPath = dir.path();
      s.outPath = "/out";
      s.runEac3to = [this](const std::vector<std::string>& argv) { fake.Run(argv); };
      s.fileSize = [](const std::string&) -> std::optional<std::uint64_t> { return 1u << 30; };
      return s;
    };
    return std::make_unique<Session>(settings, services,
                                     [this]() -> platform::UserQuestions& { return popups; });
  }

  // A folder with one main title of two chapters, video and a DTS-HD track.
  void AnswerOneTitle() {
    fake.answers = {
        {std::string(kHeader) + "1) 00800.mpls, 00100.m2ts, 1:54:33\n   - h264/AVC\n\n"},
        {std::string(kHeader) + "M2TS, 1 video track\n1: Chapters, 2 chapters\n\n",
         "CHAPTER01=00:00:00.000\nCHAPTER01NAME=a\nCHAPTER02=00:10:00.000\nCHAPTER02NAME=b\n"},
        {std::string(kHeader) + "1: Chapters, 2 chapters\n2: h264/AVC, 1080p24\n"
                                "3: DTS Master Audio, English, 5.1 channels, 48kHz\n"
                                "   (core: DTS, 5.1 channels, 24 bits, 768kbps, 48kHz)\n"}};
  }

  config::Settings settings;
  ScratchDir dir;
  FakeEac3to fake;
  ui::ScriptedPopups popups;
};

TEST_F(SessionTest, OpenPlanChooseAndAdd) {
  auto session = Make();
  AnswerOneTitle();
  ASSERT_EQ(session->OpenFolder("/media/THE_MOVIE/BDMV"), OpenStep::kAnalysed);
  EXPECT_EQ(session->view().source, "/media/THE_MOVIE/BDMV/STREAM/00100.m2ts");
  EXPECT_EQ(session->chapters(), "00:00:00.000\n00:10:00.000\n");
  // Reset from the settings and planned.
  EXPECT_EQ(session->section().media.Label(), "BD-25");
  EXPECT_EQ(session->section().preset, "slow");
  EXPECT_EQ(session->section().out, "/out/THE MOVIE");

  // The clip is not on disk for MediaInfo: its audio row is the test's.
  session->source().audioCount = 1;
  session->source().audio[0].streamId = 4352;
  session->source().audio[0].format = "AC-3";
  session->source().audio[0].bitrate = 640;
  session->ChooseAudioTrack(0);

  session->ChooseMedium(7);  // MKV crf
  EXPECT_EQ(session->section().media.Label(), "MKV crf");
  session->SetBitrate(18);
  EXPECT_EQ(session->section().bitrate, 18);
  session->SetPreset("ultrafast");
  const std::string out = session->section().out;

  job::JobQueue queue(nullptr, &popups);
  const job::AddJobOutcome added = session->AddJob(queue, {true, true, true, true});
  ASSERT_EQ(added.result, job::AddJobResult::kAdded)
      << (popups.asked().empty() ? "" : popups.asked()[0].text);
  const job::JobRecord& r = queue.slot(0);
  EXPECT_EQ(job::MediumOf(r), job::TargetMedium::Mkv);
  EXPECT_EQ(r.videoRate, 18);
  EXPECT_EQ(job::TextOf(r.x264Preset), "ultrafast");
  EXPECT_EQ(job::TextOf(r.outputPath), out);
  EXPECT_EQ(job::TextOf(r.chapters), "00:00:00.000;00:10:00.000");
  EXPECT_EQ(r.audioStreamId, 4352);
  // An added job empties the source; the target choices stay for the next one.
  EXPECT_TRUE(session->view().source.empty());
  EXPECT_EQ(session->source().videoCount, 0);
  EXPECT_TRUE(session->section().out.empty());
}

TEST_F(SessionTest, RefusalsGoThroughTheQuestionsAndKeepTheSource) {
  auto session = Make();
  fake.answers = {{"eac3to v3.34\nThis format is not supported. <ERROR>\n"}};
  EXPECT_EQ(session->OpenFolder("/media/NOT_A_DISC"), OpenStep::kFailed);
  ASSERT_EQ(popups.asked().size(), 1u);
  EXPECT_EQ(popups.asked()[0].title, "ERROR");
  EXPECT_TRUE(session->view().source.empty());

  AnswerOneTitle();
  ASSERT_EQ(session->OpenFolder("/media/THE_MOVIE/BDMV"), OpenStep::kAnalysed);
  session->SetOutput("/out/" + std::string(300, 'x'));
  job::JobQueue queue(nullptr, &popups);
  EXPECT_EQ(session->AddJob(queue, {true, true, true, true}).result, job::AddJobResult::kRefused);
  EXPECT_EQ(popups.asked().back().title, "JOB CAN NOT BE ADDED");
  EXPECT_EQ(queue.FindFreeSlot(), 0);
  EXPECT_EQ(session->view().source, "/media/THE_MOVIE/BDMV/STREAM/00100.m2ts");
}

// The title lookup runs after the analysis, off the caller's thread; its name replaces the one
// the analysis gave only while the user has not typed one of their own.
TEST_F(SessionTest, LookedUpNameArrivesAfterTheAnalysis) {
  using test_support::LoopbackHttpServer;
  std::string origin;
  LoopbackHttpServer site([&origin](const LoopbackHttpServer::Request& r) {
    if (r.path != "/find?s=tt&q=the+movie&exact=true")
      return LoopbackHttpServer::Reply{200, "<title>Find - IMDb</title>"};
    return LoopbackHttpServer::Reply{
        200, "<meta property=\"og:url\" content=\"" + origin +
                 "/title/tt0000003/\"><title>Die Filme (2001) - IMDb</title>"
                 "<span class=\"title-extra\">\"The Movie\" <i>(original title)</i></span>"};
  });
  origin = site.origin();
  settings.Scrape = 1;
  auto session = Make();
  std::atomic<int> arrived{0};
  session->SetTitleLookup(
      [&](const std::atomic<bool>* cancel) {
        return lookup::NetworkTitleLookup(*config::ParseServiceAddress(origin), {}, cancel);
      },
      [&] { ++arrived; });

  AnswerOneTitle();
  ASSERT_EQ(session->OpenFolder("/media/THE_MOVIE/BDMV"), OpenStep::kAnalysed);
  EXPECT_EQ(session->section().out, "/out/THE MOVIE");  // the cleaned title at once
  EXPECT_FALSE(session->view().showImdb);
  EXPECT_TRUE(session->FinishTitleLookup());
  EXPECT_EQ(arrived, 1);
  EXPECT_EQ(session->section().out, "/out/DIE FILME (2001) - THE MOVIE");
  EXPECT_EQ(session->view().out, "/out/Die Filme (2001) - The Movie");
  EXPECT_TRUE(session->view().showImdb);
  EXPECT_EQ(session->imdbId(), "tt0000003");

  // A medium chosen meanwhile keeps its form of the name.
  AnswerOneTitle();
  ASSERT_EQ(session->OpenFolder("/media/THE_MOVIE/BDMV"), OpenStep::kAnalysed);
  session->ChooseMedium(7);  // MKV crf
  EXPECT_EQ(session->section().out, "/out/The Movie.mkv");
  EXPECT_TRUE(session->FinishTitleLookup());
  EXPECT_EQ(session->section().out, "/out/Die Filme (2001) - The Movie.mkv");

  // A name the user typed stays.
  AnswerOneTitle();
  ASSERT_EQ(session->OpenFolder("/media/THE_MOVIE/BDMV"), OpenStep::kAnalysed);
  session->SetOutput("/out/Mine");
  session->FinishTitleLookup();
  EXPECT_EQ(session->section().out, "/out/Mine");

  // An emptied source takes nothing.
  AnswerOneTitle();
  ASSERT_EQ(session->OpenFolder("/media/THE_MOVIE/BDMV"), OpenStep::kAnalysed);
  session->Reset();
  EXPECT_FALSE(session->FinishTitleLookup());
  EXPECT_EQ(session->section().out, "");
}

}  // namespace
}  // namespace korvindel::session
