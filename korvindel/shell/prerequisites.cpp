/*
 * Looks for the outside programs and libraries the application depends on.
 * SystemPrerequisiteEnvironment collects search folders and file, listing and run functions, and
 * the checks work from that set, so other functions can be put in their place. An unset function
 * makes a check fail instead of throwing. Results are not kept: each call looks again.
 */
#include "korvindel/shell/prerequisites.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/process.h"

namespace korvindel::shell {
namespace {

// "/opt" and "/opt/" both give "/opt/java" for the name "java"; an empty folder leaves the bare
// name.
std::string Join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// Null gives an empty list, and empty entries are skipped: "/usr/bin::/bin" gives two folders.
std::vector<std::string> SplitColons(const char* text) {
  std::vector<std::string> dirs;
  if (text == nullptr) return dirs;
  std::string_view rest(text);
  while (true) {
    const std::size_t colon = rest.find(':');
    // Without a further colon the length is npos, and substr then takes all that is left.
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) dirs.emplace_back(dir);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return dirs;
}

// Accepts "libavisynth.so" and "libavisynth.so.3" but not "libavisynth.sock". A shorter name fails
// the prefix comparison first, so the index after it stays in range.
bool IsHostLibraryName(std::string_view name) {
  constexpr std::string_view kBase = "libavisynth.so";
  return name.substr(0, kBase.size()) == kBase &&
         (name.size() == kBase.size() || name[kBase.size()] == '.');
}

// A file that cannot be opened gives an empty text, the same as an empty file.
std::string ReadWhole(const std::string& path, std::size_t max_bytes) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    text.resize(max_bytes);
    text.resize(std::fread(text.data(), 1, max_bytes, f));
    std::fclose(f);
  }
  return text;
}

}  // namespace

PrerequisiteEnvironment SystemPrerequisiteEnvironment(const std::string& programDir) {
  PrerequisiteEnvironment env;
  if (const char* home = std::getenv("JAVA_HOME")) env.javaHome = home;
  env.searchPath = SplitColons(std::getenv("PATH"));
  env.programDir = programDir;
  env.libraryDirs = SplitColons(std::getenv("LD_LIBRARY_PATH"));
  for (const char* dir : {"/usr/local/lib", "/usr/local/lib/x86_64-linux-gnu", "/usr/lib",
                          "/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu"}) {
    env.libraryDirs.emplace_back(dir);
  }
  env.fileExists = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  };
  env.isExecutable = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
  };
  // A folder that cannot be opened gives no names, so callers need no check of their own.
  env.listDir = [](const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
      while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
      ::closedir(d);
    }
    return names;
  };
  // Returns the exit code, or -1 for both ways a start can fail: Start refusing, or Wait giving
  // the special code.
  env.run = [](const std::string& command_line, const std::string& output_path) {
    platform::ChildProcess child;
    if (!child.Start(command_line, platform::OutputTarget::LogFile(output_path),
                     platform::Priority::Normal, platform::OutputMode::Redirected)) {
      return -1;
    }
    const uint32_t code = child.Wait();
    return code == platform::kStartFailedExitCode ? -1 : static_cast<int>(code);
  };
  return env;
}

// A set JAVA_HOME decides alone: "/opt/jdk" gives "/opt/jdk/bin/java", and the search path is not
// tried even if that program fails. Otherwise the first executable "java" on the path is taken.
bool DetectJava(std::string& java_path, const PrerequisiteEnvironment& env) {
  java_path.clear();
  if (!env.javaHome.empty()) {
    java_path = Join(env.javaHome, "bin/java");
  } else {
    for (const std::string& dir : env.searchPath) {
      const std::string candidate = Join(dir, "java");
      if (env.isExecutable && env.isExecutable(candidate)) {
        java_path = candidate;
        break;
      }
    }
  }
  // java_path keeps the candidate even when the run fails, so callers must go by the return value.
  if (java_path.empty() || !env.run) return false;
  // Quoted, unlike the old "%s -version": a Java home below a folder with blanks must work.
  return env.run(platform::QuoteArgument(java_path) + " -version", "/dev/null") == 0;
}

// Only the presence of the file counts; it is not loaded.
bool DetectDotNet4(const PrerequisiteEnvironment& env) {
  return env.fileExists && env.fileExists(Join(env.programDir, "SupTitle/SupTitle.so"));
}

// Matches file names only, without opening the library, and stops at the first hit.
bool DetectAvisynth(const PrerequisiteEnvironment& env) {
  if (!env.listDir) return false;
  for (const std::string& dir : env.libraryDirs) {
    for (const std::string& name : env.listDir(dir)) {
      if (IsHostLibraryName(name)) return true;
    }
  }
  return false;
}

// This overload writes the output to the caller's report_path and deletes that file after reading
// it.
IntelSdkReport IntelSdkCapabilityReport(bool isWindows7OrLater, const std::string& report_path,
                                        const PrerequisiteEnvironment& env) {
  if (!isWindows7OrLater) return {kNotSupportedTitle, kNotSupportedText};
  const std::string velkan = Join(env.programDir, "Velkan");
  if (!env.isExecutable || !env.isExecutable(velkan) || !env.run) {
    return {kIntelSdkTitle, "Not available: the program folder holds no Velkan (" + velkan +
                                "), which reports what the Intel Media SDK offers."};
  }
  // The code, -1 if the program could not be started, appears only when the report is empty; a
  // non-empty report is shown whatever the code.
  const int code = env.run(platform::QuoteArgument(velkan), report_path);
  std::string text = ReadWhole(report_path, 64 * 1024);
  ::unlink(report_path.c_str());
  if (text.empty()) {
    text = "Velkan gave no report (exit code " + std::to_string(code) + ").";
  }
  return {kIntelSdkTitle, text};
}

}  // namespace korvindel::shell
