/*
 * Checks the detection of Java, AviSynth and the subtitle plug-in, and the Intel SDK report. Most
 * tests use a fake system whose file sets, folder listings and exit codes stand in for the
 * machine, and which records each command line it is asked to run. The last two tests use the real
 * environment with small shell scripts in a scratch folder, to cover what the fake cannot:
 * quoting, exit codes and captured output.
 */
#include "korvindel/shell/prerequisites.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "fake_eac3to.h"

namespace korvindel::shell {
namespace {

using source::ScratchDir;

// An environment whose files and runs the test decides.
struct FakeSystem {
  std::set<std::string> files;
  std::set<std::string> executables;
  std::map<std::string, std::vector<std::string>> dirs;
  std::map<std::string, int> exitCodes;  // by command line; absent: −1
  std::vector<std::string> commands;

  // The callbacks hold a pointer to this object, so it must outlive the environment, and files or
  // exit codes changed after this call still take effect.
  PrerequisiteEnvironment Env() {
    PrerequisiteEnvironment env;
    env.programDir = "/opt/korvindel";
    env.fileExists = [this](const std::string& p) { return files.count(p) > 0; };
    env.isExecutable = [this](const std::string& p) { return executables.count(p) > 0; };
    // An unknown folder yields an empty list, as operator[] adds the missing entry.
    env.listDir = [this](const std::string& d) { return dirs[d]; };
    env.run = [this](const std::string& cmd, const std::string&) {
      commands.push_back(cmd);
      auto it = exitCodes.find(cmd);
      return it == exitCodes.end() ? -1 : it->second;
    };
    return env;
  }
};

TEST(DetectJava, JavaHomeFirstThenSearchPathAndOnlyWhenVersionRuns) {
  FakeSystem sys;
  PrerequisiteEnvironment env = sys.Env();
  env.searchPath = {"/usr/local/bin", "/usr/bin"};
  // /usr/local/bin comes first in the search path but has no java here, so the search must go on
  // to /usr/bin.
  sys.executables = {"/usr/bin/java"};
  sys.exitCodes["\"/usr/bin/java\" -version"] = 0;
  std::string java;
  EXPECT_TRUE(DetectJava(java, env));
  EXPECT_EQ(java, "/usr/bin/java");

  // A stale JAVA_HOME is used as it stands, and its failed test run means no Java.
  env.javaHome = "/opt/removed jdk";
  // The path is not among the executables, yet the command is still run; the fake answers -1 for
  // it. The blank in the folder name shows why the command line quotes the path.
  EXPECT_FALSE(DetectJava(java, env));
  EXPECT_EQ(java, "/opt/removed jdk/bin/java");
  EXPECT_EQ(sys.commands.back(), "\"/opt/removed jdk/bin/java\" -version");

  sys.exitCodes["\"/opt/removed jdk/bin/java\" -version"] = 1;
  EXPECT_FALSE(DetectJava(java, env));
  sys.exitCodes["\"/opt/removed jdk/bin/java\" -version"] = 0;
  EXPECT_TRUE(DetectJava(java, env));

  PrerequisiteEnvironment none = sys.Env();
  none.searchPath = {"/bin"};
  // With no JAVA_HOME and nothing found on the search path, the path left by the previous call
  // must be cleared.
  EXPECT_FALSE(DetectJava(java, none));
  EXPECT_EQ(java, "");
}

TEST(DetectAvisynthAndDotNet4, HostLibraryAndSupTitlePlugIn) {
  FakeSystem sys;
  PrerequisiteEnvironment env = sys.Env();
  env.libraryDirs = {"/usr/lib", "/usr/local/lib"};
  // The name must go on with ".so" right after "libavisynth", so libavisynthfoo.so does not count,
  // while the versioned libavisynth.so.10 does.
  sys.dirs["/usr/lib"] = {"libavisynthfoo.so", "libx264.so.164"};
  EXPECT_FALSE(DetectAvisynth(env));
  sys.dirs["/usr/local/lib"] = {"libavisynth.so.10"};
  EXPECT_TRUE(DetectAvisynth(env));

  EXPECT_FALSE(DetectDotNet4(env));
  sys.files.insert("/opt/korvindel/SupTitle/SupTitle.so");
  EXPECT_TRUE(DetectDotNet4(env));
}

TEST(IntelSdkCapabilityReport, VelkanReportOrClearAbsence) {
  FakeSystem sys;
  PrerequisiteEnvironment env = sys.Env();
  IntelSdkReport absent = IntelSdkCapabilityReport(true, "/tmp/unused", env);
  EXPECT_EQ(absent.title, kIntelSdkTitle);
  EXPECT_NE(absent.text.find("Not available"), std::string::npos);
  EXPECT_TRUE(sys.commands.empty());

  IntelSdkReport old = IntelSdkCapabilityReport(false, "/tmp/unused", env);
  EXPECT_EQ(old.title, "NOT SUPPORTED");
  EXPECT_EQ(old.text,
            "Sorry, Intel Media SDK (Intel\xC2\xAE Quick Sync Video) requires at least Windows 7 "
            "32-bit or 64-bit");
}

// The real environment: a Velkan stand-in script in a program folder reports its text.
TEST(IntelSdkCapabilityReport, RunsVelkanOfTheProgramFolder) {
  ScratchDir dir;
  const std::string velkan = dir / "Velkan";
  std::ofstream(velkan) << "#!/bin/sh\necho 'Media SDK: not available (MFX_ERR_UNSUPPORTED)'\n";
  ::chmod(velkan.c_str(), 0755);
  PrerequisiteEnvironment env = SystemPrerequisiteEnvironment(dir.path());
  const IntelSdkReport report = IntelSdkCapabilityReport(true, dir / "report.txt", env);
  EXPECT_EQ(report.text, "Media SDK: not available (MFX_ERR_UNSUPPORTED)\n");
  // The path handed in for the report must not be left behind once the text has been returned.
  EXPECT_FALSE(std::filesystem::exists(dir / "report.txt"));
}

TEST(DetectJava, RealRunOfAJavaStandIn) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "jdk/bin");
  const std::string java = dir / "jdk/bin/java";
  // Succeeds for -version and exits with 3 for anything else, so a wrong argument fails the test.
  std::ofstream(java) << "#!/bin/sh\n[ \"$1\" = -version ] && exit 0\nexit 3\n";
  ::chmod(java.c_str(), 0755);
  PrerequisiteEnvironment env = SystemPrerequisiteEnvironment(dir.path());
  env.javaHome = dir / "jdk";
  std::string found;
  EXPECT_TRUE(DetectJava(found, env));
  EXPECT_EQ(found, java);
  // Rewriting an existing file keeps its mode, so the script stays executable and fails by its
  // exit code alone.
  std::ofstream(java) << "#!/bin/sh\nexit 1\n";
  EXPECT_FALSE(DetectJava(found, env));
}

}  // namespace
}  // namespace korvindel::shell
