// Whether the outside software some conversions need is installed: a Java run time (for the
// subtitle resizer), the SupTitle plug-in (the .NET part of 3D subtitle work on Windows) and an
// AviSynth host library. Every look at the system goes through the environment, so tests can
// drive each answer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvindel::config {

struct PrerequisiteEnvironment {
  // An environment variable, or nullopt when it is not set.
  std::function<std::optional<std::string>(std::string_view name)> getenv;
  std::string program_dir;
  // Runs a program with its arguments (no shell), output discarded, and returns its exit code;
  // -1 when it cannot be started.
  std::function<int(const std::vector<std::string>& argv)> run;
  // True when the shared library of that name can be loaded.
  std::function<bool(const std::string& library)> library_loads;
  // True when the path names an executable file.
  std::function<bool(const std::string& path)> is_executable;
  std::function<bool(const std::string& path)> exists;

  static PrerequisiteEnvironment System();
};

// The java program: $JAVA_HOME/bin/java when JAVA_HOME is set, else the first "java" on PATH;
// accepted only when "java -version" exits with 0.
std::optional<std::string> DetectJava(const PrerequisiteEnvironment& env);
// The SupTitle plug-in below the program folder ("SupTitle/SupTitle.so").
bool DetectDotNet4(const PrerequisiteEnvironment& env);
// An AviSynth host library that loads: ours in the program folder, else a system
// "libavisynth.so".
bool DetectAvisynth(const PrerequisiteEnvironment& env);

}  // namespace korvindel::config
