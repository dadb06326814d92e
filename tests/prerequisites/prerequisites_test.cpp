/*
 * Checks the detection of Java, of the SupTitle plugin and of the AviSynth host library against a
 * replaceable environment. Each test starts from the system environment and swaps only what it
 * steers: the variable lookup, the program folder or the library loader. Java is played by small
 * shell scripts, so the detector really runs a program and its exit code decides.
 */
#include "korvindel/config/prerequisites.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace korvindel::config {
namespace {

namespace fs = std::filesystem;

// A system environment whose variables come from a table.
PrerequisiteEnvironment WithVariables(std::map<std::string, std::string> vars) {
  PrerequisiteEnvironment env = PrerequisiteEnvironment::System();
  // Captures the table by copy, since the returned environment outlives this function's parameter.
  // A name not in the table reads as unset, so the machine's own JAVA_HOME and PATH cannot leak
  // in.
  env.getenv = [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  return env;
}

class JavaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("korvindel-java-" + std::to_string(getpid()));
    fs::create_directories(root_ / "good" / "bin");
    fs::create_directories(root_ / "bad" / "bin");
    Script(root_ / "good" / "bin" / "java", 0);
    Script(root_ / "bad" / "bin" / "java", 1);
  }
  void TearDown() override { fs::remove_all(root_); }
  static void Script(const fs::path& path, int exit_code) {
    // Exits 9 unless the first argument is -version, so even the good script fails when called any
    // other way.
    std::ofstream(path) << "#!/bin/sh\n[ \"$1\" = -version ] || exit 9\nexit " << exit_code << "\n";
    ::chmod(path.c_str(), 0755);
  }
  fs::path root_;
};

TEST_F(JavaTest, JavaHomeFirstThenPath) {
  const std::string good = (root_ / "good" / "bin" / "java").string();
  EXPECT_EQ(DetectJava(WithVariables({{"JAVA_HOME", (root_ / "good").string()}})), good);
  // A Java home whose program fails, or that is gone, counts as no Java.
  EXPECT_FALSE(DetectJava(WithVariables({{"JAVA_HOME", (root_ / "bad").string()}})));
  EXPECT_FALSE(DetectJava(WithVariables({{"JAVA_HOME", (root_ / "gone").string()}})));
  // The search must get past a folder that was never created and an empty entry (the "::") to
  // reach the good one.
  const std::string path = (root_ / "empty").string() + "::" + (root_ / "good" / "bin").string();
  EXPECT_EQ(DetectJava(WithVariables({{"PATH", path}})), good);
  EXPECT_FALSE(DetectJava(WithVariables({{"PATH", (root_ / "bad" / "bin").string()}})));
  EXPECT_FALSE(DetectJava(WithVariables({})));
}

TEST(Prerequisites, PluginAndHostLibrary) {
  PrerequisiteEnvironment env = PrerequisiteEnvironment::System();
  const fs::path dir = fs::temp_directory_path() / ("korvindel-pre-" + std::to_string(getpid()));
  fs::create_directories(dir / "SupTitle");
  env.program_dir = dir.string();
  // The SupTitle folder alone is not enough; the .so inside it decides, whatever its content.
  EXPECT_FALSE(DetectDotNet4(env));
  std::ofstream(dir / "SupTitle" / "SupTitle.so") << "x";
  EXPECT_TRUE(DetectDotNet4(env));
  fs::remove_all(dir);

  std::vector<std::string> asked;
  env.library_loads = [&](const std::string& library) {
    asked.push_back(library);
    return library == "libavisynth.so";
  };
  EXPECT_TRUE(DetectAvisynth(env));
  // The copy beside the program is asked for first, then the bare name, which leaves the search to
  // the loader.
  EXPECT_EQ(asked, (std::vector<std::string>{dir.string() + "/libavisynth.so", "libavisynth.so"}));
  // Debian ships no AviSynth host: found only as ours beside the program.
  PrerequisiteEnvironment system = PrerequisiteEnvironment::System();
  system.program_dir = dir.string();
  EXPECT_FALSE(DetectAvisynth(system));
  system.program_dir = KORVINDEL_PROGRAM_DIR;
  EXPECT_TRUE(DetectAvisynth(system));
}

}  // namespace
}  // namespace korvindel::config
