/*
 * Runs programs through the shell and turns what they print into values the tests can compare.
 * Exec is the base: Tool, Packets and Probe build a command for it and read the Result. The log
 * helpers work on text already captured, splitting it into lines first, and WriteSup builds a
 * subtitle source byte by byte.
 */
#include "tests/eac3to/tool_support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/test_support.h"

namespace eac3to_test {
namespace fs = std::filesystem;

using korvindel::test_support::ShellQuote;

Result Exec(const std::string& program, const std::vector<std::string>& args) {
  std::string cmd = ShellQuote(program);
  // Each argument is quoted on its own, so spaces, quotes and brackets in paths or filters reach
  // the program unchanged.
  for (const std::string& a : args) cmd += " " + ShellQuote(a);
  const korvindel::test_support::CommandOutput run = korvindel::test_support::RunShell(cmd);
  return {run.exit_code, run.out};
}

Result Tool(const std::vector<std::string>& args) {
  return Exec(EAC3TO_BINARY, args);
}

std::string ReadText(const fs::path& p) {
  return korvindel::test_support::ReadWhole(p);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> ListingOf(const std::string& log) {
  auto lines = Lines(log);
  // Only a line of exactly 78 dashes counts as the divider; without one the listing is empty, so
  // callers that index it need a log that has it.
  auto dash = std::find(lines.begin(), lines.end(), std::string(78, '-'));
  if (dash == lines.end()) return {};
  return {dash + 1, lines.end()};
}

long Packets(const fs::path& file) {
  Result r = Exec("ffprobe", {"-v", "error", "-count_packets", "-show_entries",
                              "stream=nb_read_packets", "-of", "csv=p=0", file.string()});
  // No stream can have -1 packets, so a failed ffprobe can't match a real count.
  return r.code == 0 ? std::atol(r.out.c_str()) : -1;
}

std::string Probe(const fs::path& file, const std::string& entries) {
  Result r =
      Exec("ffprobe", {"-v", "error", "-show_entries", entries, "-of", "csv=p=0", file.string()});
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

// Reads the first "Video track" line only. *fields is written only when such a line exists, so
// callers preset it to the answer they don't expect.
long FrameCountInLog(const std::string& log, bool* fields) {
  for (const std::string& line : Lines(log)) {
    if (line.rfind("Video track", 0) == 0) {
      auto at = line.find("contains ");
      *fields = line.find("fields") != std::string::npos;
      // The 9 is the length of "contains "; atol then stops at the blank after the number.
      return std::atol(line.c_str() + at + 9);
    }
  }
  return -1;
}

bool HasLine(const std::string& text, const std::string& line) {
  auto lines = Lines(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void WriteSup(const fs::path& path) {
  std::string out;
  auto u16 = [](int v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v)}; };
  auto u32 = [&](uint32_t v) {
    return u16(static_cast<int>(v >> 16)) + u16(static_cast<int>(v & 0xffff));
  };
  auto seg = [&](int type, const std::string& data, uint32_t pts) {
    out += "PG" + u32(pts) + u32(0) + static_cast<char>(type) + u16(static_cast<int>(data.size())) +
           data;
  };
  auto pcs = [&](int n, int state, int objects) {
    std::string d = u16(320) + u16(240) + '\x10' + u16(n) + static_cast<char>(state) +
                    std::string(2, '\0') + static_cast<char>(objects);
    if (objects) d += u16(0) + std::string(2, '\0') + u16(10) + u16(10);
    return d;
  };
  std::string wds = std::string(1, '\x01') + '\0' + u16(10) + u16(10) + u16(8) + u16(2);
  std::string pds = std::string(2, '\0') + "\x01\xc8\x80\x80\xff";
  std::string rle;
  // Each picture line takes 8 + 2 = 10 bytes, so two lines give 20 and the size field below holds
  // 4 + 20 = 24.
  for (int line = 0; line < 2; ++line) rle += std::string(8, '\x01') + std::string(2, '\0');
  std::string ods =
      u16(0) + '\0' + '\xc0' + '\0' + u16(static_cast<int>(4 + rle.size())) + u16(8) + u16(2) + rle;
  int n = 0;
  // Times are in 90 kHz ticks: 45000 is 0.5 s and 162000 is 1.8 s. Each caption uses two values of
  // n, one to show and one to clear.
  for (auto [start, end] : {std::pair<uint32_t, uint32_t>{45000, 90000}, {108000, 162000}}) {
    seg(0x16, pcs(n++, 0x80, 1), start);
    seg(0x17, wds, start);
    seg(0x14, pds, start);
    seg(0x15, ods, start);
    seg(0x80, "", start);
    seg(0x16, pcs(n++, 0, 0), end);
    seg(0x17, wds, end);
    seg(0x80, "", end);
  }
  std::ofstream(path, std::ios::binary) << out;
}

}  // namespace eac3to_test
