// H.264 (Annex B) reader: groups NAL units into access units, reads the parameter sets for the
// coding facts, and derives PTS/DTS from picture order counts and the frame rate.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "tools/es/h264.h"
#include "tools/tsmuxer/elementary_stream.h"
#include "tools/tsmuxer/nal_splitter.h"

namespace korvindel::tsmuxer {

using es::H264Sps;
using es::ParseH264Sps;

struct H264Pps {
  bool valid = false;
  int sps_id = 0;
  bool bottom_field_pic_order_in_frame_present = false;
};

// Which part of a stream to take: the AVC base view (all of a plain H.264 stream) or the MVC
// dependent view of a combined or dependent-only stream.
enum class MvcPart { kBaseView, kDependentView };

class H264Stream : public ElementaryStream {
 public:
  // fps_num/fps_den 0 when the line gave no fps=: the stream's timing info is used.
  H264Stream(std::unique_ptr<ByteSource> source, int fps_num, int fps_den,
             MvcPart part = MvcPart::kBaseView);

  const StreamInfo& info() const override { return info_; }
  bool Next(AccessUnit* unit) override;
  uint64_t bytes_read() const override { return reader_.file_position(); }
  uint64_t total_bytes() const override { return reader_.file_size(); }
  int dts_shift_frames() const { return dts_shift_units_ / 2; }
  // Replaces the frame rate before the first Next(): a 3D pair's dependent view is shown
  // picture for picture with its base view, whatever its own headers say (often nothing).
  void UseFrameRate(int fps_num, int fps_den) {
    info_.fps_num = fps_num;
    info_.fps_den = fps_den;
  }
  int64_t frame_count() const { return frames_out_; }

 private:
  struct Picture {
    std::vector<uint8_t> data;
    bool has_aud = false;
    bool has_vcl = false;
    bool idr = false;
    bool all_intra = true;
    bool anchor = false;  // MVC dependent view: anchor picture (decodable without earlier ones)
    long offset_metadata_pts_at = -1;  // see AccessUnit
    bool field = false;
    int nal_ref_idc = 0;
    int poc_lsb = 0;
    int delta_poc_bottom = 0;
    bool bottom_field = false;
    // Filled when the picture is complete.
    int64_t period = 0;
    int64_t poc = 0;
    int64_t decode_units = 0;  // half frames before this picture in decode order
    int units = 2;
    bool pts_known = false;
    int64_t pts_units = 0;
  };

  bool ReadPicture();  // false at the end of the stream
  void FinishPicture();
  void AssignDisplayTimes(bool flush);
  void HandleNal(const uint8_t* nal, size_t size, size_t header);
  void ParsePps(const uint8_t* payload, size_t size);
  void AppendToPicture(const uint8_t* nal, size_t size);
  void ParseSliceHeader(const uint8_t* payload, size_t size, int nal_type, int nal_ref_idc,
                        Picture* picture, int* first_mb);
  int64_t Ticks(int64_t units) const;

  ChunkReader reader_;
  NalSplitter splitter_;
  StreamInfo info_;
  std::array<H264Sps, 32> sps_{};
  std::array<H264Pps, 256> pps_{};
  int active_sps_ = -1;
  bool fps_from_line_ = false;
  MvcPart part_ = MvcPart::kBaseView;
  bool in_dependent_part_ = false;
  void FindOffsetMetadata(const uint8_t* nal, size_t size);

  Picture current_;
  std::deque<Picture> queue_;  // decode order, waiting for their display time
  bool input_done_ = false;
  int64_t period_ = 0;
  int64_t prev_poc_msb_ = 0;
  int prev_poc_lsb_ = 0;
  int64_t decode_units_ = 0;
  int64_t display_units_ = 0;  // next display time within all finished periods
  int64_t pictures_in_period_ = 0;
  int dts_shift_units_ = -1;
  int64_t frames_out_ = 0;
};

}  // namespace korvindel::tsmuxer
