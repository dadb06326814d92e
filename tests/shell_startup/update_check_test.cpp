// The update check and the banner: the answer's reading, the request the maker's server gets,
// the notice with its balloon and the click, against a loopback stand-in of that server.
#include "korvindel/shell/update_check.h"

#include "korvindel/job/job_record.h"
#include "shell_fixture.h"
#include "tests/support/loopback_http_server.h"

namespace korvindel::shell {
namespace {

using test_support::LoopbackHttpServer;

// Gives each byte its own value (0, 17, 34 and so on), so a lost or swapped byte would change the
// expected text. The largest factor must stay at 15, as 15 * 17 = 255 just fits a byte.
MachineIdentifier SampleId() {
  MachineIdentifier id{};
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(i * 17);
  return id;
}

TEST(UpdateAnswer, WhatAnAnswerAnnounces) {
  struct Case {
    std::string answer;
    std::optional<std::pair<std::string, std::string>> announced;
  };
  const std::string address = "https://korvindel.example.org/download";
  const Case cases[] = {
      {"OK", std::nullopt},
      {"2.2.0|" + address, std::pair{"2.2.0", address}},
      {"2.2.0|" + address + "\r\n", std::pair{"2.2.0", address}},
      {"2.2.0|http://mirror.example.net/k|more", std::pair{"2.2.0", "http://mirror.example.net/k"}},
      {"2.2.0", std::nullopt},   // no "|"
      {"2.2.0|", std::nullopt},  // no second piece
      {"|" + address, std::nullopt},
      {"2", std::nullopt},                                         // one byte
      {"2.2.0|" + address + std::string(300, '/'), std::nullopt},  // over 260 bytes
      {"2.2.0|javascript:alert(1)", std::nullopt},
      {"2.2.0|file:///etc/passwd", std::nullopt},
      {"2.2.0|-https://x", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<lookup::UpdateAnnouncement> found = lookup::ParseUpdateAnswer(c.answer);
    // Compares presence first and stops on a mismatch, so the fields below are read only when both
    // sides have a value.
    ASSERT_EQ(found.has_value(), c.announced.has_value()) << c.answer;
    if (!found) continue;
    EXPECT_EQ(found->version, c.announced->first);
    EXPECT_EQ(found->address, c.announced->second);
  }
  // 260 bytes is still an answer; its address keeps 259 characters at most.
  const std::string longest = "2.2.0|https://" + std::string(246, 'a');
  ASSERT_EQ(longest.size(), 260u);
  ASSERT_TRUE(lookup::ParseUpdateAnswer(longest));
  EXPECT_EQ(lookup::ParseUpdateAnswer(longest)->address.size(), 254u);
}

TEST(UpdateRequest, PathAndBannerAddress) {
  const MachineIdentifier id = SampleId();
  // The text is not the plain digits of the bytes: the first byte is 0, yet the text starts with
  // 44. Anything that has to match the server's id should go through MachineIdText.
  EXPECT_EQ(lookup::MachineIdText(id), "445566778899AABBCCDDEEFF10213243");
  EXPECT_EQ(lookup::UpdateRequestPath("2.1.7", 64, id),
            "/Korvindel/versio.cgi?ver=2.1.7&modo=64&id=445566778899AABBCCDDEEFF10213243");
  const config::ServiceAddress site = *config::ParseServiceAddress("https://korvindel.example.org");
  // A null job leaves out the m, r, p and t fields altogether instead of sending them empty.
  EXPECT_EQ(BannerAddress(site, id, 64, BannerState::kMax, nullptr),
            "https://korvindel.example.org/cgi-local/korvindel-banner.cgi?ver=2.1.7&modo=64&w=max"
            "&id=445566778899AABBCCDDEEFF10213243");
  job::JobRecord job{};
  // The two ampersands come out differently: the first becomes the word "and", the second is
  // percent-encoded as %26. Spaces turn into plus signs.
  job::SetText(job.outputName, "Tom & Jerry & Co");
  job::SetText(job.mediaLabel, "BD-25");
  job::SetText(job.x264Preset, "slow");
  job.videoRate = 18500;
  EXPECT_EQ(BannerAddress(site, id, 32, BannerState::kMin, &job),
            "https://korvindel.example.org/cgi-local/korvindel-banner.cgi?ver=2.1.7&modo=32&w=min"
            "&id=445566778899AABBCCDDEEFF10213243&m=BD-25&r=18500&p=slow"
            "&t=Tom+and+Jerry+%26+Co");
  EXPECT_EQ(UpdateBalloonText("2.2.0"),
            "A new version of Korvindel is available!!!\n\nYou have:        2.1.7\n"
            "New version:   2.2.0\n\nClick here to download it.");
}

// Adds the real update module, pointed at a loopback server, to a started program. startup_ is
// declared after module_ so that it is destroyed first, because ending the program still calls
// hooks that lead into the module.
class UpdateModuleTest : public ShellFixture {
 protected:
  // Starts the program with the module pointed at `server`, lets the check end and the GUI
  // thread take its result.
  void StartWith(const LoopbackHttpServer& server, lookup::HttpLimits limits = {}) {
    // Collects addresses in a list instead of opening them, so a test can also show that none was
    // opened.
    app_.openWithDesktop = [this](const std::string& address) { opened_.push_back(address); };
    module_ =
        std::make_unique<UpdateModule>(app_, *config::ParseServiceAddress(server.origin()), limits);
    // Start fires the update-check and banner hooks itself, so the module must have installed its
    // own by then.
    module_->Install();
    startup_ = std::make_unique<Startup>(tk_, app_);
    ASSERT_EQ(startup_->Start(Options()), std::nullopt);
    // Two steps are needed: the check ends on its own thread and posts its result, and draining
    // the posted calls here lets the GUI thread act on it. Without the second step the icon would
    // not be up to date yet.
    module_->WaitForCheck();
    tk_.DrainPosted();
  }
  void TearDown() override {
    // Tests may already have ended the program themselves, so an empty pointer is normal here. The
    // module goes after the program and before the base fixture.
    if (startup_) startup_->TearDown();
    startup_.reset();
    module_.reset();
    ShellFixture::TearDown();
  }

  std::vector<std::string> opened_;
  std::unique_ptr<UpdateModule> module_;
  std::unique_ptr<Startup> startup_;
};

TEST_F(UpdateModuleTest, AnnouncedVersionShowsTheNoticeAndItsClickOpensTheAddress) {
  LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
    return LoopbackHttpServer::Reply{200, "2.2.0|https://korvindel.example.org/get"};
  });
  StartWith(server);
  ASSERT_EQ(server.requests().size(), 1u);
  // The expected path is built from app_.machineId, which Start has filled in, so the request must
  // carry the id of this very run.
  EXPECT_EQ(server.requests()[0].path, lookup::UpdateRequestPath("2.1.7", 64, app_.machineId));
  EXPECT_EQ(server.requests()[0].userAgent, "Korvindel/2.1.7");
  const ui::Toolkit::NotifyIcon& icon = tk_.notify_icon();
  ASSERT_TRUE(icon.shown);
  EXPECT_EQ(icon.panel, app_.mainPanel);
  EXPECT_EQ(icon.balloon_title, "Korvindel");
  EXPECT_NE(icon.balloon_text.find("New version:   2.2.0\n"), std::string::npos);
  EXPECT_EQ(icon.tooltip, UpdateTooltip());

  // The click carries no address; the module has to remember the one from the answer and hand it
  // to openWithDesktop.
  tk_.FirePanel(app_.mainPanel, ui::Event::kSystemMessage,
                {kMsgNotifyIcon, kNotifyIconId, kNotifyBalloonClick});
  EXPECT_EQ(opened_, std::vector<std::string>{"https://korvindel.example.org/get"});
  // At exit the icon goes.
  startup_->TearDown();
  startup_.reset();
  EXPECT_FALSE(tk_.notify_icon().shown);
}

TEST_F(UpdateModuleTest, AnswersThatAnnounceNothingLeaveNoIcon) {
  const std::vector<std::string> answers = {"OK",
                                            "2.2.0",
                                            "2",
                                            std::string(300, 'x') + "|https://a.example/",
                                            "2.2.0|javascript:alert(1)",
                                            "2.2.0|file:///etc/passwd",
                                            ""};
  for (const std::string& answer : answers) {
    // The handler takes its own copy of the answer, so it doesn't depend on the loop variable.
    LoopbackHttpServer server([answer](const LoopbackHttpServer::Request&) {
      return LoopbackHttpServer::Reply{200, answer};
    });
    StartWith(server);
    EXPECT_EQ(server.requests().size(), 1u) << answer;
    EXPECT_FALSE(tk_.notify_icon().shown) << answer;
    // Sends a click although no icon is shown; with nothing announced there must be no address to
    // open.
    tk_.FirePanel(app_.mainPanel, ui::Event::kSystemMessage,
                  {kMsgNotifyIcon, kNotifyIconId, kNotifyLeftButtonUp});
    EXPECT_TRUE(opened_.empty()) << answer;
    // Each answer needs a whole new start. The program ends first, then the module, and the hooks
    // are cleared last because they would still refer to the module just destroyed.
    startup_->TearDown();
    startup_.reset();
    module_.reset();
    tk_.Reset();
    app_.hooks = {};
  }
}

TEST_F(UpdateModuleTest, NoAnswerIsSilentAndEndsInTime) {
  LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
    return LoopbackHttpServer::Reply{200, "2.2.0|https://a.example/", {}, std::chrono::seconds(5)};
  });
  lookup::HttpLimits limits;
  // The reply is held back for five seconds and the stall limit is one, so finishing in under four
  // shows that the limit ended the check and not the reply.
  limits.stall = std::chrono::seconds(1);
  const auto start = std::chrono::steady_clock::now();
  StartWith(server, limits);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_FALSE(tk_.notify_icon().shown);
  EXPECT_TRUE(popups_.asked().empty());
}

// Doesn't use StartWith, which would wait for the check to end. The polling loop makes sure the
// request has reached the server, so the check is truly under way when the program closes.
TEST_F(UpdateModuleTest, ExitDoesNotWaitForAHangingServer) {
  LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
    return LoopbackHttpServer::Reply{200, "OK", {}, std::chrono::seconds(30)};
  });
  app_.openWithDesktop = [](const std::string&) {};
  module_ = std::make_unique<UpdateModule>(app_, *config::ParseServiceAddress(server.origin()));
  module_->Install();
  startup_ = std::make_unique<Startup>(tk_, app_);
  ASSERT_EQ(startup_->Start(Options()), std::nullopt);
  while (server.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Only the shutdown is timed. The reply would take 30 seconds, so staying under three means the
  // pending request was given up.
  const auto start = std::chrono::steady_clock::now();
  startup_->TearDown();
  startup_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(UpdateModuleTest, BannerAddressFollowsTheWindowAndTheRunningJob) {
  LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
    return LoopbackHttpServer::Reply{200, "OK"};
  });
  StartWith(server);
  const std::string base = server.origin() + "/cgi-local/korvindel-banner.cgi?ver=2.1.7&modo=64";
  const std::string id = "&id=" + lookup::MachineIdText(app_.machineId);
  // With no job running the address stops after the id.
  EXPECT_EQ(module_->lastBannerAddress(), base + "&w=max" + id);
  job::SetText(queue_->slot(2).outputName, "Tom & Jerry");
  job::SetText(queue_->slot(2).mediaLabel, "MKV crf");
  job::SetText(queue_->slot(2).x264Preset, "medium");
  queue_->slot(2).videoRate = 20;
  // The job's fields come from the slot that currentJob names, so the slot is filled first and
  // then marked as running. The refresh below rebuilds the address with the minimised state and
  // the job's four fields.
  MarkJobRunning(2);
  app_.hooks.refreshBanner(BannerState::kMin);
  EXPECT_EQ(module_->lastBannerAddress(),
            base + "&w=min" + id + "&m=MKV+crf&r=20&p=medium&t=Tom+and+Jerry");
  // Takes the slot out of its running state before TearDown ends the program.
  queue_->slot(2).StoreState(job::JobState::Finished);
}

}  // namespace
}  // namespace korvindel::shell
