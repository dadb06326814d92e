// Test-only Blu-ray folders: playlists written from a real muxer's playlist, so libbluray and
// the tool see several titles (multi-clip, short, duplicate) over the peer sample's clip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace eac3to_test {

struct PlayItemRow {
  std::string clip;  // "00001"
  uint32_t in_45k;
  uint32_t out_45k;
};

struct MarkRow {
  uint16_t item;
  uint32_t time_45k;  // clip time of the referenced item
};

// A playlist built from `model` (a real .mpls): its application info and the stream table
// of its first play item are reused for every item.
// With dependent_clips (one per item), a sub-path of type 8 carries a 3D title's MVC view.
std::vector<uint8_t> BuildMpls(const std::vector<uint8_t>& model,
                               const std::vector<PlayItemRow>& items,
                               const std::vector<MarkRow>& marks,
                               const std::vector<std::string>& dependent_clips = {});

// Copies the peer sample's BDMV skeleton to dest with clips 00000..00004 (links to the one
// sample clip) and the playlists:
//   00000.mpls  00000            20 s, chapters at 0, 5, 10, 15 s
//   00001.mpls  00001+00002+00004 60 s, a chapter at each clip
//   00002.mpls  the same as 00000 (a repeat, not listed)
//   00003.mpls  00003 first 5 s   (a short extra, no chapters)
bool BuildMultiTitleDisc(const std::string& peer_bd, const std::string& dest, std::string* error);

// A 3D title: 00000.mpls plays clip 00000 with its dependent view in clip 00001 (the
// sample clip again, so both views decode to the same pictures).
bool BuildStereoDisc(const std::string& peer_bd, const std::string& dest, std::string* error);

// The sample clip's presentation start and end (45 kHz), read from its playlist.
struct ClipSpan {
  uint32_t in_45k;
  uint32_t out_45k;
};
ClipSpan SampleSpan(const std::string& peer_bd);

// The clip span of a playlist's first play item, named `clip`.
PlayItemRow FirstPlayItem(const std::vector<uint8_t>& mpls, const std::string& clip);

}  // namespace eac3to_test
