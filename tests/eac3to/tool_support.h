// Running the built tool and ffprobe from tests, and reading what they leave.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace eac3to_test {

struct Result {
  int code = -1;
  std::string out;  // standard output and error
};

Result Exec(const std::string& program, const std::vector<std::string>& args);
Result Tool(const std::vector<std::string>& args);  // the eac3to under test
std::string ReadText(const std::filesystem::path& p);
std::vector<std::string> Lines(const std::string& text);
// The listing part of a log: everything after the dashed header line.
std::vector<std::string> ListingOf(const std::string& log);
// Packets (= frames for video and audio elementary streams) ffprobe reads in the first stream.
long Packets(const std::filesystem::path& file);
std::string Probe(const std::filesystem::path& file, const std::string& entries);
// The count of the log's "Video track N contains X frames|fields." line; -1 when absent.
long FrameCountInLog(const std::string& log, bool* fields);
bool HasLine(const std::string& text, const std::string& line);
// A small PGS stream: two captions (0.5-1.0 s and 1.2-1.8 s), each with its clearing set.
void WriteSup(const std::filesystem::path& path);

}  // namespace eac3to_test
