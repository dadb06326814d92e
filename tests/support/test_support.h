// Helpers many test folders need alike: running commands and the built programs, and reading
// and writing whole files. Kept here so each test states only what it checks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace korvindel::test_support {

// A fresh folder of the given name below the system's temporary folder (any old one of that
// name is cleared first), removed again at the end.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / name) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Makes `root` afresh with config, cache, home and media folders and points the user's folders
// there, so programs a test starts never touch the real user's store; the programs then find
// their tools in their own folder.
void MakeUserSandbox(const std::filesystem::path& root);

// The text in single quotes for /bin/sh, with any single quote inside kept literal.
std::string ShellQuote(const std::string& text);

struct CommandOutput {
  int exit_code = -1;  // -1 when the command could not run or did not exit normally
  std::string out;     // standard output and standard error together
};

// Runs `command` through /bin/sh and returns what it printed and its exit code.
CommandOutput RunShell(const std::string& command);

// Runs argv[0] (looked up on PATH) with the inherited output streams; true when it exits with 0.
bool RunQuiet(std::vector<std::string> argv);

struct CapturedRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `args`, the inherited environment plus `env` (name, value), and standard
// output and error captured apart through files in `scratch`.
CapturedRun RunCapturing(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& env,
                         const std::filesystem::path& scratch);

// The one recipe for generated test media: ffmpeg's test picture (testsrc2) and a 440 Hz tone,
// the picture as H.264 by x264 at a constant frame rate (MediaInfo reports none otherwise). A
// test adds its own inputs, stream mapping, audio/subtitle codecs and container options.
struct MediaRecipe {
  std::string size = "320x240";
  std::string rate = "24000/1001";
  std::string duration_s = "2";
  std::vector<std::string> inputs;   // further -i inputs, after the picture (0) and tone (1)
  std::vector<std::string> streams;  // mapping and filter options
  std::vector<std::string> codecs;   // options after the video codec's (audio, subtitles, ...)
  std::vector<std::string> output;   // container options before the output path
};
// The ffmpeg command line, argv[0] included.
std::vector<std::string> MediaCommand(const MediaRecipe& recipe, const std::string& out);

// A 2 s, 320x240, 23.976 fps H.264 picture with one AC-3 tone track (MediaRecipe).
struct SmallClip {
  std::string audio_bitrate = "448k";
  std::string language = "eng";  // of the audio track
  bool m2ts = false;  // a Blu-ray style clip (first PID 0x1011); else the container of the name
};
bool MakeSmallClip(const std::filesystem::path& out, const SmallClip& clip);

// The file's bytes; empty when it cannot be read.
std::string ReadWhole(const std::filesystem::path& path);
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
// False when the file could not be written.
bool WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace korvindel::test_support
