/*
 * Finds start codes in the bytes fed to it, captures the first bytes after each, and reads from
 * them whether a picture is a frame or a field. BeginUnit opens each container, Feed takes pieces
 * of any size, and Finish must come before Count because it settles the last capture. Facts read
 * from parameter sets outlive a unit, since later slices are parsed with them.
 */
#include "tools/eac3to/picture_counter.h"

#include "tools/es/bit_reader.h"
#include "tools/es/h264.h"

namespace eac3to {

using korvindel::es::BitReader;
namespace {

std::vector<uint8_t> Unescape(const uint8_t* d, size_t n) {
  return korvindel::es::RemoveEmulationPrevention(d, n, n);
}

}  // namespace

void PictureCounter::BeginUnit() {
  if (capturing_) EndNal();
  skip_unit_ = false;
  unit_has_picture_ = false;
  // All ones, so that zeros at the end of one unit cannot form a start code with the next.
  window_ = 0xFFFFFF;
}

void PictureCounter::Feed(const uint8_t* data, size_t size) {
  if (skip_unit_ || format_ == VideoFormat::kOther) return;
  for (size_t i = 0; i < size; ++i) {
    uint8_t b = data[i];
    if (capturing_) {
      nal_.push_back(b);
      if (nal_.size() >= capture_limit_) EndNal();
    }
    window_ = ((window_ << 8) | b) & 0xFFFFFF;
    if (window_ == 0x000001) {
      // The 01 was captured as well, so three bytes come off: 67 42 00 00 01 leaves 67 42.
      if (capturing_) {
        // The start code's leading zeros were taken into the previous unit.
        nal_.resize(nal_.size() >= 3 ? nal_.size() - 3 : 0);
        EndNal();
      }
      StartNal();
      if (skip_unit_) return;
    }
    // A capture that reached its limit above may have counted the picture and set the skip.
    if (skip_unit_) return;
  }
}

void PictureCounter::Finish() {
  if (capturing_) EndNal();
  // A picture header that no coding extension followed counts as a frame.
  if (mpeg2_picture_pending_) {
    ++frame_pictures_;
    mpeg2_picture_pending_ = false;
  }
}

void PictureCounter::StartNal() {
  capturing_ = true;
  nal_.clear();
  // Enough bytes for the fields read: a sequence parameter set, or a slice header's start.
  capture_limit_ = format_ == VideoFormat::kMpeg2 ? 8 : format_ == VideoFormat::kVc1 ? 1 : 160;
}

void PictureCounter::EndNal() {
  capturing_ = false;
  if (nal_.empty()) return;
  switch (format_) {
    case VideoFormat::kH264:
    case VideoFormat::kMvc:
      ParseH264(Unescape(nal_.data(), nal_.size()));
      break;
    case VideoFormat::kMpeg2:
      ParseMpeg2();
      break;
    case VideoFormat::kVc1:
      if (nal_[0] == 0x0D)
        ++frame_pictures_;
      else if (nal_[0] == 0x0C)
        ++field_pictures_;
      break;
    default:
      break;
  }
}

void PictureCounter::ParseH264(const std::vector<uint8_t>& rbsp) {
  int type = rbsp[0] & 0x1f;
  bool mvc = format_ == VideoFormat::kMvc;
  // A dependent view carries subset parameter sets (15) whose start is a plain SPS; its
  // slices are extensions (20). Plain slices are counted too, for views coded as AVC.
  if (type == 7 || (mvc && type == 15)) {
    const auto sps = korvindel::es::ParseH264Sps(rbsp.data() + 1, rbsp.size() - 1);
    separate_colour_plane_ = sps && sps->second.separate_colour_plane;
    if (sps) {
      log2_max_frame_num_ = sps->second.log2_max_frame_num;
      frame_mbs_only_ = sps->second.frame_mbs_only;
      sps_seen_ = true;
    }
    return;
  }
  bool extension = mvc && type == 20;
  if (!extension && type != 1 && type != 5) return;
  // An extension slice has three more header bytes after the NAL byte.
  size_t header = extension ? 4 : 1;
  if (rbsp.size() <= header) return;
  BitReader br(rbsp.data() + header, rbsp.size() - header);
  if (br.Ue() != 0) return;  // not the first slice of a picture
  br.Ue();                   // slice type
  br.Ue();                   // pps id
  // The colour plane's two bits stand before frame_num; left in place, they would shift the field
  // flag read below.
  if (separate_colour_plane_) br.Skip(2);
  br.Skip(log2_max_frame_num_);
  bool field = !frame_mbs_only_ && br.Bits(1) != 0;
  if (field)
    ++field_pictures_;
  else
    ++frame_pictures_;
  unit_has_picture_ = true;
  // Only for streams without fields: an interlaced unit can hold two field pictures, and both must
  // be counted.
  if (sps_seen_ && frame_mbs_only_) skip_unit_ = true;
}

// The picture header does not tell frame from field, so the picture stays pending until its coding
// extension (id 8), where the low two bits of nal_[3] are 3 for a frame.
void PictureCounter::ParseMpeg2() {
  uint8_t code = nal_[0];
  if (code == 0x00) {
    if (mpeg2_picture_pending_) ++frame_pictures_;
    mpeg2_picture_pending_ = true;
  } else if (code == 0xB5 && nal_.size() >= 4) {
    int id = nal_[1] >> 4;
    if (id == 1) mpeg2_progressive_ = (nal_[2] & 0x08) != 0;
    if (id == 8 && mpeg2_picture_pending_) {
      if ((nal_[3] & 3) == 3)
        ++frame_pictures_;
      else
        ++field_pictures_;
      mpeg2_picture_pending_ = false;
    }
  }
}

bool PictureCounter::Fields() const {
  switch (format_) {
    case VideoFormat::kH264:
    case VideoFormat::kMvc:
      return sps_seen_ && !frame_mbs_only_;
    case VideoFormat::kMpeg2:
      return !mpeg2_progressive_ || field_pictures_ > 0;
    case VideoFormat::kVc1:
      return field_pictures_ > 0;
    default:
      return false;
  }
}

int64_t PictureCounter::Count() const {
  // A frame is worth two fields: 100 frames and 40 field pictures give 240. For VC-1 they give
  // 200, because its field start code marks the second field of a frame already counted.
  if (!Fields()) return frame_pictures_;
  if (format_ == VideoFormat::kVc1) return frame_pictures_ * 2;
  return frame_pictures_ * 2 + field_pictures_;
}

}  // namespace eac3to
