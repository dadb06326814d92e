// Counts the pictures of a video elementary stream while it is copied, for the log's
// "Video track N contains X frames." line. Interlaced streams are counted in fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace eac3to {

enum class VideoFormat { kH264, kMvc, kMpeg2, kVc1, kOther };

class PictureCounter {
 public:
  explicit PictureCounter(VideoFormat format) : format_(format) {}

  // A new access unit container (PES packet or demuxed packet) starts. Once a progressive
  // H.264 stream is known, the rest of a unit after its first picture is not scanned: one
  // container holds one access unit, and skipping the slice data keeps copying fast.
  void BeginUnit();
  void Feed(const uint8_t* data, size_t size);
  void Finish();

  // Frames, or fields when the stream is interlaced.
  int64_t Count() const;
  bool Fields() const;

 private:
  void StartNal();
  void EndNal();
  void ParseH264(const std::vector<uint8_t>& rbsp);
  void ParseMpeg2();

  VideoFormat format_;
  uint32_t window_ = 0xFFFFFF;
  bool capturing_ = false;
  size_t capture_limit_ = 0;
  std::vector<uint8_t> nal_;
  bool skip_unit_ = false;
  bool unit_has_picture_ = false;

  // Stream facts.
  bool sps_seen_ = false;
  bool frame_mbs_only_ = true;
  bool separate_colour_plane_ = false;
  int log2_max_frame_num_ = 4;
  bool mpeg2_progressive_ = true;
  bool mpeg2_picture_pending_ = false;

  int64_t frame_pictures_ = 0;
  int64_t field_pictures_ = 0;
};

}  // namespace eac3to
