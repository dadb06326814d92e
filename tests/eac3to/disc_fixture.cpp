/*
 * Builds Blu-ray folders by patching a real playlist instead of writing one from nothing. The two
 * disc builders first lay out the folder tree with linked clips, then read the model playlist and
 * its time span from the peer sample, and finally write new playlists through BuildMpls. BuildMpls
 * keeps the model's leading bytes and first play item, and changes the names, times, marks and
 * section offsets. Integers in the format are big-endian, which the small helpers at the top take
 * care of.
 */
#include "tests/eac3to/disc_fixture.h"

#include <filesystem>

#include "tests/support/test_support.h"

namespace eac3to_test {
namespace fs = std::filesystem;
namespace {

// Reads without a bounds check, so the caller must know that at + 3 lies inside the buffer.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}
// Overwrites four existing bytes, high byte first, and does not grow the buffer; Push32 is the
// appending form.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void Push32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (24 - 8 * i)));
}
void Push16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

using korvindel::test_support::ReadBytes;
using korvindel::test_support::WriteBytes;

}  // namespace

// The output is header, playlist section, then mark section. Each clip name needs at least five
// characters, and items must be at least as long as dependent_clips, since both are read with the
// same index.
std::vector<uint8_t> BuildMpls(const std::vector<uint8_t>& model,
                               const std::vector<PlayItemRow>& items,
                               const std::vector<MarkRow>& marks,
                               const std::vector<std::string>& dependent_clips) {
  uint32_t playlist_start = U32(model, 8);
  size_t item_at = playlist_start + 10;  // length, reserved, item count, sub-path count
  // The stored length does not count its own two bytes, so the body starts at item_at + 2.
  uint16_t item_len = U16(model, item_at);
  std::vector<uint8_t> item_body(model.begin() + static_cast<long>(item_at + 2),
                                 model.begin() + static_cast<long>(item_at + 2 + item_len));

  std::vector<uint8_t> out(model.begin(), model.begin() + playlist_start);  // header, app info
  // The model's offset would point at bytes that are not copied into the new file.
  Put32(out, 16, 0);                                                        // no extension data
  std::vector<uint8_t> playlist;
  Push16(playlist, 0);
  Push16(playlist, static_cast<uint16_t>(items.size()));
  Push16(playlist, dependent_clips.empty() ? 0 : 1);
  for (size_t i = 0; i < items.size(); ++i) {
    std::vector<uint8_t> body = item_body;
    std::copy(items[i].clip.begin(), items[i].clip.begin() + 5, body.begin());
    // Only the low four bits hold the connection condition; the high bits stay as in the model. A
    // model byte of 0x01 stays 0x01 for the first item and becomes 0x05 for later ones.
    body[10] = static_cast<uint8_t>((body[10] & 0xf0) | (i == 0 ? 1 : 5));  // seamless joins
    Put32(body, 12, items[i].in_45k);
    Put32(body, 16, items[i].out_45k);
    // The model's length still holds because the body is patched in place and keeps its size.
    Push16(playlist, item_len);
    playlist.insert(playlist.end(), body.begin(), body.end());
  }
  if (!dependent_clips.empty()) {
    std::vector<uint8_t> sub;
    sub.push_back(0);
    sub.push_back(8);  // dependent view of a stereoscopic title
    Push16(sub, 0);
    sub.push_back(0);
    // The count is a single byte, so at most 255 dependent clips fit.
    sub.push_back(static_cast<uint8_t>(dependent_clips.size()));
    for (size_t i = 0; i < dependent_clips.size(); ++i) {
      // 28 is the size of what follows: name 5, "M2TS" 4, flags 4, one byte, in and out times 8,
      // play item index 2, sync time 4.
      Push16(sub, 28);
      sub.insert(sub.end(), dependent_clips[i].begin(), dependent_clips[i].begin() + 5);
      for (char c : std::string("M2TS")) sub.push_back(static_cast<uint8_t>(c));
      Push32(sub, 2);  // connection condition 1, one clip
      sub.push_back(0);
      Push32(sub, items[i].in_45k);
      Push32(sub, items[i].out_45k);
      Push16(sub, static_cast<uint16_t>(i));
      Push32(sub, items[i].in_45k);
    }
    // The sub-path is gathered in its own buffer because its length goes in front of it: 6 + 30
    // bytes per clip, so 36 for one clip.
    Push32(playlist, static_cast<uint32_t>(sub.size()));
    playlist.insert(playlist.end(), sub.begin(), sub.end());
  }
  Push32(out, static_cast<uint32_t>(playlist.size()));
  out.insert(out.end(), playlist.begin(), playlist.end());
  // At this point out ends exactly where the marks begin, so its size is their offset. Appending
  // anything first would make the offset wrong.
  Put32(out, 12, static_cast<uint32_t>(out.size()));
  // Two bytes of count plus 14 per mark (1 + 1 + 2 + 4 + 2 + 4); four marks give 58.
  Push32(out, static_cast<uint32_t>(2 + 14 * marks.size()));
  Push16(out, static_cast<uint16_t>(marks.size()));
  for (const MarkRow& m : marks) {
    out.push_back(0);
    out.push_back(1);  // entry mark
    Push16(out, m.item);
    Push32(out, m.time_45k);
    Push16(out, 0xffff);
    Push32(out, 0);
  }
  return out;
}

namespace {

// Gives every clip number the same clip info file and the same stream, so a clip differs from the
// others in name only. On a failed link it fills *error and returns false.
bool CopySkeleton(const fs::path& src, const fs::path& bdmv, int clips, std::string* error) {
  std::error_code ec;
  for (const char* sub : {"PLAYLIST", "CLIPINF", "STREAM"}) fs::create_directories(bdmv / sub, ec);
  fs::copy_file(src / "index.bdmv", bdmv / "index.bdmv", fs::copy_options::overwrite_existing, ec);
  fs::copy_file(src / "MovieObject.bdmv", bdmv / "MovieObject.bdmv",
                fs::copy_options::overwrite_existing, ec);
  for (int i = 0; i < clips; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "%05d", i);
    fs::copy_file(src / "CLIPINF/00000.clpi", bdmv / "CLIPINF" / (std::string(name) + ".clpi"),
                  fs::copy_options::overwrite_existing, ec);
    fs::path link = bdmv / "STREAM" / (std::string(name) + ".m2ts");
    // create_symlink fails on an existing path, so an old link must go before a disc is rebuilt in
    // the same place.
    fs::remove(link, ec);
    // A relative target would be resolved from the STREAM folder that holds the link, hence the
    // absolute path.
    fs::create_symlink(fs::absolute(src / "STREAM/00000.m2ts"), link, ec);
    if (ec) {
      *error = "linking " + link.string() + ": " + ec.message();
      return false;
    }
  }
  return true;
}

}  // namespace

// Both clips use the sample's own span, and the single play item pairs with the single dependent
// clip.
bool BuildStereoDisc(const std::string& peer_bd, const std::string& dest, std::string* error) {
  fs::path src = fs::path(peer_bd) / "BDMV";
  fs::path bdmv = fs::path(dest) / "BDMV";
  if (!CopySkeleton(src, bdmv, 2, error)) return false;
  std::vector<uint8_t> model = ReadBytes(src / "PLAYLIST/00000.mpls");
  ClipSpan s = SampleSpan(peer_bd);
  bool ok =
      WriteBytes(bdmv / "PLAYLIST/00000.mpls",
                 BuildMpls(model, {{"00000", s.in_45k, s.out_45k}}, {{0, s.in_45k}}, {"00001"}));
  if (!ok) *error = "writing the playlist failed";
  return ok;
}

ClipSpan SampleSpan(const std::string& peer_bd) {
  const PlayItemRow first =
      FirstPlayItem(ReadBytes(fs::path(peer_bd) / "BDMV/PLAYLIST/00000.mpls"), "");
  return {first.in_45k, first.out_45k};
}

// 12 is the 10 bytes in front of the first item plus its two length bytes. Offsets 12 and 16 in
// the body are the times that BuildMpls patches. The name is handed back as given, not read from
// the playlist.
PlayItemRow FirstPlayItem(const std::vector<uint8_t>& mpls, const std::string& clip) {
  const size_t body = U32(mpls, 8) + 12;
  return {clip, U32(mpls, body + 12), U32(mpls, body + 16)};
}

bool BuildMultiTitleDisc(const std::string& peer_bd, const std::string& dest, std::string* error) {
  fs::path src = fs::path(peer_bd) / "BDMV";
  fs::path bdmv = fs::path(dest) / "BDMV";
  if (!CopySkeleton(src, bdmv, 5, error)) return false;
  std::vector<uint8_t> model = ReadBytes(src / "PLAYLIST/00000.mpls");
  // Stops on a model that is too short before offsets are taken from it.
  if (model.size() < 100) {
    *error = "no model playlist";
    return false;
  }
  ClipSpan s = SampleSpan(peer_bd);
  // Times are in 45 kHz ticks, so five seconds are 225000.
  const uint32_t sec = 45000;
  std::vector<uint8_t> main = BuildMpls(
      model, {{"00000", s.in_45k, s.out_45k}},
      {{0, s.in_45k}, {0, s.in_45k + 5 * sec}, {0, s.in_45k + 10 * sec}, {0, s.in_45k + 15 * sec}});
  // The three items start at the same clip time, so the item index is what tells their chapters
  // apart.
  std::vector<uint8_t> joined = BuildMpls(model,
                                          {{"00001", s.in_45k, s.out_45k},
                                           {"00002", s.in_45k, s.out_45k},
                                           {"00004", s.in_45k, s.out_45k}},
                                          {{0, s.in_45k}, {1, s.in_45k}, {2, s.in_45k}});
  // Without marks the mark section is still written, with length 2 and count 0.
  std::vector<uint8_t> extra = BuildMpls(model, {{"00003", s.in_45k, s.in_45k + 5 * sec}}, {});
  bool ok = WriteBytes(bdmv / "PLAYLIST/00000.mpls", main) &&
            WriteBytes(bdmv / "PLAYLIST/00001.mpls", joined) &&
            WriteBytes(bdmv / "PLAYLIST/00002.mpls", main) &&
            WriteBytes(bdmv / "PLAYLIST/00003.mpls", extra);
  if (!ok) *error = "writing playlists failed";
  return ok;
}

}  // namespace eac3to_test
