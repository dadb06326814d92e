// Whether the outside software some conversions need is installed: a Java run time (the
// subtitle tool runs on it), the SupTitle plug-in (subtitles of 3D conversions; it stands
// where the .NET Framework 4 stood) and an AviSynth host library (3D side-by-side and
// top-and-bottom). Every look at the system goes through PrerequisiteEnvironment so tests can
// answer for it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace korvindel::shell {

struct PrerequisiteEnvironment {
  std::string javaHome;                 // $JAVA_HOME
  std::vector<std::string> searchPath;  // the folders of $PATH
  std::string programDir;               // the program folder
  // Folders an AviSynth host library may stand in ($LD_LIBRARY_PATH and the system's).
  std::vector<std::string> libraryDirs;
  // Whether a regular file exists, and whether it may be executed.
  std::function<bool(const std::string& path)> fileExists;
  std::function<bool(const std::string& path)> isExecutable;
  // Names of the entries of a folder (empty when it cannot be read).
  std::function<std::vector<std::string>(const std::string& dir)> listDir;
  // Runs a command line with its output sent to output_path ("/dev/null" to discard it) and
  // waits for it; the exit code, −1 when it could not be run.
  std::function<int(const std::string& command_line, const std::string& output_path)> run;
};

// The environment of this process and this machine.
PrerequisiteEnvironment SystemPrerequisiteEnvironment(const std::string& programDir);

// $JAVA_HOME/bin/java, else the first executable "java" on the search path, accepted only
// when "<java> -version" exits with 0. java_path receives the candidate even when it fails.
bool DetectJava(std::string& java_path, const PrerequisiteEnvironment& env);
// The SupTitle plug-in below the program folder: SupTitle/SupTitle.so.
bool DetectDotNet4(const PrerequisiteEnvironment& env);
// An AviSynth host library (libavisynth.so or a versioned one) in one of the library folders.
bool DetectAvisynth(const PrerequisiteEnvironment& env);

// Help › Intel Media SDK System Analyzer: the text the item shows. There is no system
// analyzer on Linux; Velkan run without arguments reports what the Media SDK offers.
inline constexpr char kIntelSdkTitle[] = "Intel Media SDK System Analyzer";
inline constexpr char kNotSupportedTitle[] = "NOT SUPPORTED";
inline constexpr char kNotSupportedText[] =
    "Sorry, Intel Media SDK (Intel\u00ae Quick Sync Video) requires at least Windows 7 32-bit or "
    "64-bit";
struct IntelSdkReport {
  std::string title;
  std::string text;
};
// report_path: a scratch file for Velkan's output (deleted again).
IntelSdkReport IntelSdkCapabilityReport(bool isWindows7OrLater, const std::string& report_path,
                                        const PrerequisiteEnvironment& env);

}  // namespace korvindel::shell
