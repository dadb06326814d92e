// Helpers of the tsMuxeR stand-in's integration tests, under the names those tests use.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <dlfcn.h>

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

// Arrival timing of a Blu-ray transport stream (192-byte source packets): how many PES packets
// of `pids` are not wholly in the decoder by their decode time (arrival times unwrapped and put
// on the PCR clock), and the smallest gap between two arrivals in 27 MHz ticks.
struct ArrivalTiming {
  bool has_pcr = false;
  int late = 0;
  int64_t min_gap = INT64_MAX;
};

inline ArrivalTiming MeasureArrivalTiming(const std::vector<uint8_t>& bytes,
                                          const std::vector<int>& pids) {
  ArrivalTiming result;
  const size_t packets = bytes.size() / 192;
  std::vector<int64_t> clock(packets);
  int64_t wrap = 0, last = -1;
  for (size_t k = 0; k < packets; ++k) {
    const uint8_t* p = bytes.data() + k * 192;
    const int64_t ats = ((int64_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]) & 0x3FFFFFFF;
    if (last >= 0 && ats < last) wrap += int64_t{1} << 30;
    last = ats;
    clock[k] = ats + wrap;
    if (k > 0) result.min_gap = std::min(result.min_gap, clock[k] - clock[k - 1]);
  }
  int64_t offset = 0;
  for (size_t k = 0; k < packets && !result.has_pcr; ++k) {
    const uint8_t* p = bytes.data() + k * 192 + 4;
    if (((p[3] >> 4) & 2) && p[4] > 0 && (p[5] & 0x10)) {
      const int64_t base =
          (int64_t{p[6]} << 25) | (p[7] << 17) | (p[8] << 9) | (p[9] << 1) | (p[10] >> 7);
      offset = base * 300 + (((p[10] & 1) << 8) | p[11]) - clock[k];
      result.has_pcr = true;
    }
  }
  if (!result.has_pcr) return result;
  std::map<int, std::pair<int64_t, size_t>> open;  // PID -> (decode time, last packet)
  const auto close = [&](int pid) {
    auto it = open.find(pid);
    if (it != open.end() && clock[it->second.second] + offset > it->second.first * 300) {
      ++result.late;
    }
  };
  for (size_t k = 0; k < packets; ++k) {
    const uint8_t* p = bytes.data() + k * 192 + 4;
    const int pid = ((p[1] & 0x1F) << 8) | p[2];
    if (std::find(pids.begin(), pids.end(), pid) == pids.end()) continue;
    if (p[1] & 0x40) {
      close(pid);
      const size_t start = ((p[3] >> 4) & 2) ? 5 + p[4] : 4;
      const uint8_t* pes = p + start;
      const uint8_t* ts = pes + ((pes[7] & 0x40) ? 14 : 9);  // DTS when present, else PTS
      const int64_t t = (int64_t{(ts[0] >> 1) & 7} << 30) | (ts[1] << 22) | ((ts[2] >> 1) << 15) |
                        (ts[3] << 7) | (ts[4] >> 1);
      open[pid] = {t, k};
    } else if (open.count(pid)) {
      open[pid].second = k;
    }
  }
  for (const auto& [pid, unused] : open) close(pid);
  return result;
}

// What MediaInfo (libmediainfo, loaded by name) reads for `parameter` of stream `kind`
// (0 general, 1 video, 2 audio) of `path`; empty when the library is missing.
inline std::string MediaInfoValue(const std::string& path, int kind, const char* parameter) {
  void* library = dlopen("libmediainfo.so.0", RTLD_NOW);
  if (library == nullptr) return "";
  using NewFn = void* (*)();
  using OpenFn = size_t (*)(void*, const char*);
  using GetFn = const char* (*)(void*, int, size_t, const char*, int, int);
  using DeleteFn = void (*)(void*);
  const auto create = reinterpret_cast<NewFn>(dlsym(library, "MediaInfoA_New"));
  const auto open = reinterpret_cast<OpenFn>(dlsym(library, "MediaInfoA_Open"));
  const auto get = reinterpret_cast<GetFn>(dlsym(library, "MediaInfoA_Get"));
  const auto destroy = reinterpret_cast<DeleteFn>(dlsym(library, "MediaInfoA_Delete"));
  std::string value;
  if (create != nullptr && open != nullptr && get != nullptr && destroy != nullptr) {
    void* handle = create();
    if (open(handle, path.c_str()) != 0) {
      const char* text = get(handle, kind, 0, parameter, 1, 0);  // Info_Text, Info_Name
      if (text != nullptr) value = text;
    }
    destroy(handle);
  }
  dlclose(library);
  return value;
}

// TrueHD as Blu-ray carries it: each AC3 frame (of `ac3_frame_bytes`, 1536 samples) followed
// by the TrueHD units (40 samples each) of the same time.
inline std::string InterleaveTrueHdWithAc3(const std::string& thd, const std::string& ac3,
                                           size_t ac3_frame_bytes) {
  std::string both;
  size_t t = 0, units = 0;
  for (size_t a = 0; a + ac3_frame_bytes <= ac3.size(); a += ac3_frame_bytes) {
    both += ac3.substr(a, ac3_frame_bytes);
    while (t + 4 <= thd.size() && units * 40 < (a / ac3_frame_bytes + 1) * 1536) {
      const size_t size =
          (((static_cast<uint8_t>(thd[t]) & 0x0F) << 8) | static_cast<uint8_t>(thd[t + 1])) * 2;
      both += thd.substr(t, size);
      t += size;
      ++units;
    }
  }
  return both;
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
