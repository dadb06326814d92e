// korvindel-cli settings / set, run as built against a store in a scratch folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/shell/settings_test_support.h"
#include "tests/support/test_support.h"

namespace korvindel::config {
namespace {

// An exit status lies between 0 and 255, so an exit_code of -1 can only mean that the child did
// not end by exiting, for example because a signal killed it.
struct CliRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

class SettingsCliTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = scratch_.path(); }

  // Runs the built program in a child process and waits for it. Calls within one test share root_,
  // so a later call sees the store an earlier one left, which the tests rely on to show that
  // values persist.
  CliRun Cli(std::vector<std::string> args) {
    args.insert(args.begin(), KORVINDEL_PROGRAM_DIR "/korvindel-cli");
    // This list replaces the inherited environment, so the user's own settings are out of reach.
    // LANG is what makes the guessed languages "spa", and XDG_CACHE_HOME and HOME decide the
    // default folders that the tests expect.
    std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                    "HOME=" + root_ + "/home",
                                    "XDG_CONFIG_HOME=" + root_ + "/config",
                                    "XDG_CACHE_HOME=" + root_ + "/cache",
                                    "KORVINDEL_PROGRAM_DIR=/opt/korvindel",
                                    "LANG=es_ES.UTF-8"};
    std::vector<char*> argv, envp;
    // The arrays point into the strings of args and env, so neither vector may change from here
    // until execve. Both arrays must end in a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const std::string out_path = root_ + "/stdout", err_path = root_ + "/stderr";

    CliRun run;
    const pid_t child = fork();
    if (child == 0) {
      // O_TRUNC drops the output of the previous call, since each run in a test reuses the same
      // two files.
      const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(err, 2);
      execve(argv[0], argv.data(), envp.data());
      // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied
      // from the test process, and the caller sees 127.
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = test_support::ReadWhole(out_path);
    run.err = test_support::ReadWhole(err_path);
    return run;
  }

  std::string Store() const { return root_ + "/config/korvindel/registry.sqlite"; }

  testing::ScratchFolder scratch_;
  std::string root_;
};

TEST_F(SettingsCliTest, PrintsEverySettingInTableOrder) {
  const CliRun run = Cli({"settings"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The whole text is compared, so adding, reordering or changing the default of a setting means
  // editing this list too.
  EXPECT_EQ(run.out, "TempPath=" + root_ + "/cache/Korvindel\n" + "OutPath=" + root_ +
                         "/home/Korvindel\n" +
                         "AudioLang=spa\n"
                         "SubtitleLang=spa\n"
                         "ForcedSubtitle=1\n"
                         "NoSubtitle=0\n"
                         "Media=0\n"
                         "CustomMedia=8000\n"
                         "Preset=medium\n"
                         "NoWeightp=0\n"
                         "SoundPath=/opt/korvindel/Finish.wav\n"
                         "FontName=Arial\n"
                         "FontSize=65\n"
                         "FontColor=16777215\n"
                         "FontBorder=2\n"
                         "FontBottomOffset=24\n"
                         "Version=2.1.7\n"
                         "UseArcsoft=1\n"
                         "Down16=0\n"
                         "Down6=0\n"
                         "UseFlac=0\n"
                         "CRF=20\n"
                         "Scrape=1\n"
                         "SaveX264Log=0\n"
                         "OpenCL=0\n");
}

TEST_F(SettingsCliTest, SetChangesOneSettingAndKeepsIt) {
  // The values probe the edges of what is accepted: hexadecimal input is echoed in decimal (0xFF00
  // is 255 * 256 = 65280), 4294967295 is the largest 32-bit number, and text may be non-ASCII or
  // empty.
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"set", "CRF", "18"}, "CRF=18\n"},
      {{"set", "FontColor", "0x0000FF00"}, "FontColor=65280\n"},
      {{"set", "CustomMedia", "4294967295"}, "CustomMedia=4294967295\n"},
      {{"set", "Preset", "veryslow"}, "Preset=veryslow\n"},
      {{"set", "AudioLang", "chi/zho"}, "AudioLang=chi/zho\n"},
      {{"set", "FontName", "DejaVu Sans \xC3\x9C"}, "FontName=DejaVu Sans \xC3\x9C\n"},
      {{"set", "SoundPath", ""}, "SoundPath=\n"},
  };
  for (const auto& c : cases) {
    const CliRun set = Cli(c.args);
    EXPECT_EQ(set.exit_code, 0) << set.err;
    EXPECT_EQ(set.out, c.line);
  }
  // A separate process reads the values back, so finding them proves that they reached the store
  // and that no later set undid an earlier one.
  const CliRun shown = Cli({"settings"});
  for (const auto& c : cases) EXPECT_NE(shown.out.find(c.line), std::string::npos) << c.line;
  // Setting AudioLang must leave the other language at its guessed value.
  EXPECT_NE(shown.out.find("SubtitleLang=spa\n"), std::string::npos);
}

TEST_F(SettingsCliTest, RefusedSetWritesNothing) {
  // On a first run not even the defaults are written when the value is refused.
  EXPECT_EQ(Cli({"set", "Bogus", "1"}).exit_code, 65);
  EXPECT_FALSE(std::filesystem::exists(Store()));

  // Gives the store a value other than the default 20, so a refused set that reset CRF would show
  // in the final comparison.
  ASSERT_EQ(Cli({"set", "CRF", "22"}).exit_code, 0);
  const std::string before = Cli({"settings"}).out;
  // Refused names and values exit with 65, a malformed command line with 64. Names are
  // case-sensitive, 4294967296 is one past the 32-bit range, and "fre/fra/x" has 9 bytes where
  // "fre/fra" would just fit in 7.
  const struct {
    std::vector<std::string> args;
    int exit_code;
    const char* says;
  } cases[] = {
      {{"set", "crf", "18"}, 65, "unknown setting 'crf'"},
      {{"set", "CRF", "abc"}, 65, "bad value 'abc' for CRF"},
      {{"set", "CRF", "-1"}, 65, "bad value"},
      {{"set", "CRF", "18 "}, 65, "bad value"},
      {{"set", "CRF", "4294967296"}, 65, "bad value"},
      {{"set", "CRF", "0x"}, 65, "bad value"},
      {{"set", "Media", "9"}, 65, "from 0 to 8"},
      {{"set", "Version", "3.0"}, 65, "Version"},
      {{"set", "AudioLang", "fre/fra/x"}, 65, "at most 7 bytes"},
      {{"set", "OutPath", "/tmp/a\nb"}, 65, "control characters"},
      {{"set", "CRF"}, 64, "usage"},
  };
  for (const auto& c : cases) {
    const CliRun run = Cli(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(Cli({"settings"}).out, before);
}

TEST_F(SettingsCliTest, FolderRepairShowsItsWarning) {
  // The set itself succeeds although no folder can be made under /proc; the folder is only
  // replaced when the next command loads the settings.
  ASSERT_EQ(Cli({"set", "TempPath", "/proc/korvindel/gone"}).exit_code, 0);
  const CliRun run = Cli({"settings"});
  EXPECT_EQ(run.exit_code, 0);
  const std::string fail_safe = root_ + "/home/Korvindel Temp";
  EXPECT_EQ(run.err,
            "[Korvindel] WARNING: Configured TEMP folder '/proc/korvindel/gone' not "
            "found. Resetting to failsafe value '" +
                fail_safe + "'.\n\nYou can change this in 'Options > Settings...' menu.\n");
  // TempPath is the first line printed, so the text up to the first newline is the whole entry.
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "TempPath=" + fail_safe);
  EXPECT_EQ(Cli({"settings"}).err, "");  // repaired for good
}

}  // namespace
}  // namespace korvindel::config
