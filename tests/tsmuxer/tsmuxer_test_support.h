// Helpers of the tsMuxeR stand-in's integration tests, under the names those tests use.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace korvindel::tsmuxer::testing {

using CommandResult = test_support::CommandOutput;

inline std::string Quote(const std::string& text) {
  return test_support::ShellQuote(text);
}

inline CommandResult RunCommand(const std::string& command) {
  return test_support::RunShell(command);
}

inline std::string TsMuxerPath() {
  return std::string(KORVINDEL_PROGRAM_DIR) + "/tsMuxeR/2.x/tsMuxeR";
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::string ReadText(const std::filesystem::path& path) {
  return test_support::ReadWhole(path);
}

// A synthetic MVC stream: each access unit of an AVC stream gets a dependent view built from
// copies of its own units (subset SPS, PPS and slice extensions carry the base data). Not
// decodable as 3D, but the layout is what the muxer has to split and carry.
struct SyntheticMvc {
  std::string combined;
  std::string dependent_only;
  std::string base_only;  // the base view as the combined stream carries it
  int pictures = 0;
};

// With offset_sequences > 0 the dependent view of every IDR picture carries Blu-ray 3D offset
// metadata (user-data SEI: GUID, "OFMD", a time stamp of 0x0C0808080 and the sequence count).
inline SyntheticMvc MakeSyntheticMvc(const std::string& avc, int offset_sequences = 0) {
  std::vector<std::pair<size_t, size_t>> units;  // payload offset, end
  size_t pos = 0;
  while ((pos = avc.find(std::string("\0\0\1", 3), pos)) != std::string::npos) {
    const size_t start = pos + 3;
    size_t next = avc.find(std::string("\0\0\1", 3), start);
    size_t end = next == std::string::npos ? avc.size() : next;
    if (next != std::string::npos && avc[end - 1] == '\0') --end;
    units.emplace_back(start, end);
    pos = start;
  }
  SyntheticMvc out;
  std::string dependent;
  const std::string sc("\0\0\0\1", 4);
  const auto flush = [&]() {
    out.combined += dependent;
    out.dependent_only += dependent;
    dependent.clear();
  };
  for (const auto& [start, end] : units) {
    const uint8_t head = static_cast<uint8_t>(avc[start]);
    const int type = head & 0x1F;
    const std::string payload = avc.substr(start + 1, end - start - 1);
    if (type == 9) {
      flush();
      dependent += sc + "\x18\xF0";  // dependent view delimiter
    }
    out.combined += sc + avc.substr(start, end - start);
    out.base_only += sc + avc.substr(start, end - start);
    if (type == 7) dependent += sc + "\x6F" + payload;  // subset SPS
    if (type == 8) dependent += sc + "\x68" + payload;
    if (type == 1 || type == 5) {
      const bool first_slice = (static_cast<uint8_t>(payload[0]) & 0x80) != 0;
      if (first_slice) ++out.pictures;
      if (first_slice && type == 5 && offset_sequences > 0) {
        dependent +=
            sc + std::string("\x06\x05\x1B", 3) +
            std::string("\x17\xee\x8c\x60\xf8\x4d\x11\xd9\x8c\xd6\x08\x00\x20\x0c\x9a\x66", 16) +
            "OFMD\x10\x03\x81\x01\x81\x01" + static_cast<char>(0xC0 | offset_sequences) + "\x80";
      }
      // view 1; the IDR pictures are the anchors (anchor_pic_flag, 0x04 of the last byte)
      std::string ext = {static_cast<char>(type == 1 ? 0x40 : 0x00), '\0',
                         static_cast<char>(type == 5 ? 0x47 : 0x43)};
      dependent += sc + static_cast<char>((head & 0x60) | 20) + ext + payload;
    }
  }
  flush();
  return out;
}

}  // namespace korvindel::tsmuxer::testing
