/*
 * Splits an H.264 stream into pictures and gives them decode and display times, for either the
 * base view or the MVC dependent view. ReadPicture feeds NAL units to HandleNal, which stores
 * parameter sets, reads slice headers and gathers bytes in current_. FinishPicture works out the
 * picture order count and moves the picture to queue_, where AssignDisplayTimes hands out display
 * times in display order. Next delivers from the front of that queue, so output stays in decode
 * order. Times are counted in half frames until Ticks converts them to 90 kHz.
 */
#include "tools/tsmuxer/h264_stream.h"

#include <algorithm>
#include <cstdio>

#include "tools/tsmuxer/bit_reader.h"

namespace korvindel::tsmuxer {

namespace {

// Pictures kept back to find their display order; enough for any DPB a level allows.
constexpr size_t kReorderWindow = 20;

// The length of a list depends on its values, so the deltas have to be replayed to find its end.
// Once next becomes 0 no more codes are read: a first delta of -8 gives (8 - 8 + 256) % 256 = 0,
// and the list takes a single code.
void SkipScalingList(BitReader* br, int size) {
  int last = 8;
  int next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) next = (last + br->Se() + 256) % 256;
    last = next == 0 ? last : next;
  }
}

// The fields are read only to reach what follows them in the VUI. The loop stops at 32 entries or
// at the end of the data, whatever count a damaged header claims.
void SkipHrd(BitReader* br) {
  const uint32_t count = br->Ue() + 1;
  br->Bits(8);  // bit_rate_scale, cpb_size_scale
  for (uint32_t i = 0; i < count && i < 32 && !br->overrun(); ++i) {
    br->Ue();
    br->Ue();
    br->Bit();
  }
  br->Bits(20);  // four delay/length fields
}

}  // namespace

// Returns the parameter set with its id, or nothing when a checked field is out of range.
// HandleNal also uses it for the MVC subset SPS, whose leading part has the same layout. Unused
// fields must still be read, since each one decides where the next begins.
std::optional<std::pair<int, H264Sps>> ParseH264Sps(const uint8_t* rbsp, size_t size) {
  BitReader br(rbsp, size);
  H264Sps sps;
  sps.profile_idc = static_cast<int>(br.Bits(8));
  br.Bits(8);
  sps.level_idc = static_cast<int>(br.Bits(8));
  const uint32_t id = br.Ue();
  if (id > 31) return std::nullopt;
  static const int kHighProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
  // Only these profiles carry the chroma format, bit depth and scaling list fields; reading them
  // for another profile would shift everything after them.
  if (std::find(std::begin(kHighProfiles), std::end(kHighProfiles), sps.profile_idc) !=
      std::end(kHighProfiles)) {
    const uint32_t chroma_format = br.Ue();
    // ParseSliceHeader needs this flag, because separate colour planes put two more bits in front
    // of frame_num.
    if (chroma_format == 3) sps.separate_colour_plane = br.Bit() != 0;
    br.Ue();
    br.Ue();
    br.Bit();
    if (br.Bit()) {
      // There are eight lists, or twelve for 4:4:4; the first six have 16 entries and the others
      // 64.
      for (int i = 0; i < (chroma_format != 3 ? 8 : 12); ++i) {
        if (br.Bit()) SkipScalingList(&br, i < 6 ? 16 : 64);
      }
    }
  }
  // Fields the format bounds are checked before they enter int arithmetic: a damaged SPS
  // can hold any Exp-Golomb value.
  const uint32_t frame_num_bits = br.Ue();
  if (frame_num_bits > 12) return std::nullopt;
  sps.log2_max_frame_num = static_cast<int>(frame_num_bits) + 4;
  sps.poc_type = static_cast<int>(br.Ue());
  if (sps.poc_type == 0) {
    const uint32_t poc_lsb_bits = br.Ue();
    if (poc_lsb_bits > 12) return std::nullopt;
    // A coded 4 means 8 bits, so the low part of the picture order count wraps at 256. The limit
    // of 12 keeps the width at 16 bits or less.
    sps.log2_max_poc_lsb = static_cast<int>(poc_lsb_bits) + 4;
  } else if (sps.poc_type == 1) {
    br.Bit();
    br.Se();
    br.Se();
    const uint32_t cycle = br.Ue();
    for (uint32_t i = 0; i < cycle && i < 256 && !br.overrun(); ++i) br.Se();
  }
  br.Ue();  // max_num_ref_frames
  br.Bit();
  const uint32_t width_mbs = br.Ue() + 1;
  const uint32_t height_units = br.Ue() + 1;
  // Far above any level's frame size, far below where the sizes below would overflow.
  constexpr uint32_t kMaxMbs = 4096;
  // The largest 32-bit code wraps to 0 when 1 is added, which is why zero is tested as well as the
  // upper limit.
  if (width_mbs == 0 || height_units == 0 || width_mbs > kMaxMbs || height_units > kMaxMbs)
    return std::nullopt;
  sps.frame_mbs_only = br.Bit() != 0;
  if (!sps.frame_mbs_only) br.Bit();
  br.Bit();
  int crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;
  if (br.Bit()) {
    crop_left = static_cast<int>(br.Ue());
    crop_right = static_cast<int>(br.Ue());
    crop_top = static_cast<int>(br.Ue());
    crop_bottom = static_cast<int>(br.Ue());
    // A code above the int range turns negative in the cast, so both ends are tested. The cap also
    // keeps the crop sums below well inside int.
    for (int crop : {crop_left, crop_right, crop_top, crop_bottom})
      if (crop < 0 || crop > static_cast<int>(kMaxMbs * 16)) return std::nullopt;
  }
  // Without frame_mbs_only, heights and vertical crops count in field units and are doubled: 34
  // units give 34 * 16 * 2 = 1088 lines, and a bottom crop of 2 removes 2 * 2 * 2 = 8, leaving
  // 1080.
  const int height_mul = sps.frame_mbs_only ? 1 : 2;
  sps.width = static_cast<int>(width_mbs * 16) - 2 * (crop_left + crop_right);
  sps.height =
      static_cast<int>(height_units * 16) * height_mul - 2 * height_mul * (crop_top + crop_bottom);
  if (br.Bit()) {  // VUI
    if (br.Bit()) {
      const uint32_t idc = br.Bits(8);
      static const int kSar[][2] = {{0, 0},   {1, 1},    {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                    {24, 11}, {20, 11},  {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                    {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1}};
      // 255 announces an explicit ratio; other values index the table, so 14 gives 4:3. Zero and
      // values past the table leave the defaults of H264Sps.
      if (idc == 255) {
        sps.sar_w = static_cast<int>(br.Bits(16));
        sps.sar_h = static_cast<int>(br.Bits(16));
      } else if (idc > 0 && idc < 17) {
        sps.sar_w = kSar[idc][0];
        sps.sar_h = kSar[idc][1];
      }
    }
    if (br.Bit()) br.Bit();
    if (br.Bit()) {
      br.Bits(4);
      if (br.Bit()) br.Bits(24);
    }
    if (br.Bit()) {
      br.Ue();
      br.Ue();
    }
    if (br.Bit()) {
      sps.num_units_in_tick = br.Bits(32);
      sps.time_scale = br.Bits(32);
      br.Bit();
    }
    const bool nal_hrd = br.Bit() != 0;
    if (nal_hrd) SkipHrd(&br);
    const bool vcl_hrd = br.Bit() != 0;
    if (vcl_hrd) SkipHrd(&br);
    // This flag is present once if either HRD block was, not once for each.
    if (nal_hrd || vcl_hrd) br.Bit();
    br.Bit();  // pic_struct_present
    if (br.Bit()) {
      br.Bit();
      br.Ue();
      br.Ue();
      br.Ue();
      br.Ue();
      const uint32_t reorder = br.Ue();
      br.Ue();
      // A value read past the end of the data, or above 16, is ignored and the default stays.
      if (!br.overrun() && reorder <= 16) sps.num_reorder_frames = static_cast<int>(reorder);
    }
  }
  // Crops larger than the frame give a size of zero or less and are refused here.
  if (sps.width <= 0 || sps.height <= 0 || sps.width > 8192 || sps.height > 8192) {
    return std::nullopt;
  }
  sps.valid = true;
  return std::make_pair(static_cast<int>(id), sps);
}

// Reads ahead until the first picture is queued, then fills info_ from the active SPS. That
// picture stays in queue_, so Next still delivers it. A frame rate passed in takes precedence over
// the one in the SPS.
H264Stream::H264Stream(std::unique_ptr<ByteSource> source, int fps_num, int fps_den, MvcPart part)
    : reader_(std::move(source)), splitter_(&reader_), part_(part) {
  info_.kind = StreamKind::kVideo;
  const bool mvc = part == MvcPart::kDependentView;
  info_.stream_type = mvc ? 0x20 : 0x1B;
  info_.pes_stream_id = 0xE0;
  info_.codec_name = mvc ? "MVC" : "H264";
  if (fps_num > 0) {
    info_.fps_num = fps_num;
    info_.fps_den = fps_den;
    fps_from_line_ = true;
  }
  // Read up to the first complete picture so the coding facts are known before muxing.
  for (int i = 0; i < 4 && queue_.empty() && !input_done_; ++i) {
    if (!ReadPicture()) input_done_ = true;
  }
  if (active_sps_ < 0) {
    throw MuxError(mvc ? "no MVC dependent view found: the stream is not MVC"
                       : "no H.264 sequence parameter set found: the stream is not H.264");
  }
  const H264Sps& sps = sps_[active_sps_];
  if (info_.fps_num == 0) {
    if (sps.num_units_in_tick > 0 && sps.time_scale > 0) {
      info_.fps_num = static_cast<int>(sps.time_scale);
      // The clock ticks once per field, hence the factor 2. A time_scale of 48000 with 1001 units
      // gives 48000/2002, which is then halved to the usual 24000/1001.
      info_.fps_den = static_cast<int>(2 * sps.num_units_in_tick);
      if (info_.fps_den == 2002 && info_.fps_num % 2 == 0) {
        info_.fps_num /= 2;
        info_.fps_den /= 2;
      }
    } else {
      info_.fps_num = 25;
      info_.fps_den = 1;
    }
  }
  info_.width = sps.width;
  info_.height = sps.height;
  info_.interlaced = !sps.frame_mbs_only;
  // The display shape decides, not the stored size: 720x576 with 12:11 samples gives about 1.36
  // and is reported as 4:3, while 1920x1080 with square samples gives 1.78 and keeps 16:9.
  const double dar = static_cast<double>(sps.width) * sps.sar_w / (sps.height * sps.sar_h);
  if (dar < 1.55) {
    info_.aspect_w = 4;
    info_.aspect_h = 3;
  }
  char text[160];
  const char* profile = sps.profile_idc == 100  ? "High"
                        : sps.profile_idc == 77 ? "Main"
                        : sps.profile_idc == 66 ? "Baseline"
                                                : "Other";
  std::snprintf(text, sizeof text, "Profile: %s@%d.%d  Resolution: %d:%d%c  Frame rate: %.3f",
                profile, sps.level_idc / 10, sps.level_idc % 10, sps.width, sps.height,
                info_.interlaced ? 'i' : 'p', static_cast<double>(info_.fps_num) / info_.fps_den);
  info_.description = text;
}

// Converts half frames to 90 kHz ticks. At 24000/1001 one frame is 2 units, or 3753.75 ticks, and
// becomes 3754.
int64_t H264Stream::Ticks(int64_t units) const {
  // units are half frames; round half up like a clock that counts whole ticks.
  const int64_t num = units * 90000LL * info_.fps_den;
  const int64_t den = 2LL * info_.fps_num;
  const int64_t twice = 2 * num + den;
  const int64_t d = 2 * den;
  // Integer division truncates toward zero, so negative values need their own branch to round
  // down. Decode times before zero reach it: -2 units at 24000/1001 give -3754.
  return twice >= 0 ? twice / d : -((-twice + d - 1) / d);
}

// Reads a slice header up to the picture order fields and stores them in picture. It also makes
// the slice's SPS the active one, even when the caller passes a throwaway picture. The caller sets
// has_vcl afterwards, which limits the position fields to the first slice.
void H264Stream::ParseSliceHeader(const uint8_t* payload, size_t size, int nal_type,
                                  int nal_ref_idc, Picture* picture, int* first_mb) {
  std::vector<uint8_t> rbsp = RemoveEmulationPrevention(payload, size, 64);
  BitReader br(rbsp.data(), rbsp.size());
  *first_mb = static_cast<int>(br.Ue());
  const uint32_t slice_type = br.Ue() % 5;
  const uint32_t pps_id = br.Ue();
  // The range test on pps_id must come first, since it guards the index; ParsePps has already
  // limited sps_id to 31.
  if (pps_id > 255 || !pps_[pps_id].valid || !sps_[pps_[pps_id].sps_id].valid) {
    throw MuxError("H.264 slice refers to a missing parameter set");
  }
  const H264Pps& pps = pps_[pps_id];
  active_sps_ = pps.sps_id;
  const H264Sps& sps = sps_[pps.sps_id];
  if (sps.separate_colour_plane) br.Bits(2);
  br.Bits(sps.log2_max_frame_num);
  bool field = false;
  bool bottom = false;
  if (!sps.frame_mbs_only) {
    field = br.Bit() != 0;
    if (field) bottom = br.Bit() != 0;
  }
  if (nal_type == 5) br.Ue();
  int poc_lsb = 0;
  int delta_bottom = 0;
  if (sps.poc_type == 0) {
    poc_lsb = static_cast<int>(br.Bits(sps.log2_max_poc_lsb));
    if (pps.bottom_field_pic_order_in_frame_present && !field) delta_bottom = br.Se();
  }
  // This runs for each slice, so a single predicted slice is enough to clear the flag for the
  // whole picture.
  if (slice_type != 2 && slice_type != 4) picture->all_intra = false;
  if (!picture->has_vcl) {
    picture->idr = nal_type == 5;
    picture->nal_ref_idc = nal_ref_idc;
    picture->field = field;
    picture->bottom_field = bottom;
    picture->poc_lsb = poc_lsb;
    picture->delta_poc_bottom = delta_bottom;
  }
}

// Sorts one NAL unit: it ends the current picture if the unit belongs to the next one, takes in
// parameter sets and slice headers, and appends the unit's raw bytes. nal[header] is the NAL
// header byte, with the start code before it.
void H264Stream::HandleNal(const uint8_t* nal, size_t size, size_t header) {
  if (size <= header) return;
  const uint8_t head = nal[header];
  if (head & 0x80) throw MuxError("invalid H.264 NAL unit header: the stream is not H.264");
  const int type = head & 0x1F;
  const int ref_idc = (head >> 5) & 3;
  const uint8_t* payload = nal + header + 1;
  const size_t payload_size = size - header - 1;
  if (type == 0) throw MuxError("invalid H.264 NAL unit type: the stream is not H.264");

  // MVC: the dependent view's units (subset SPS, slice extensions, their delimiter and the
  // picture parameter sets that follow them) come after the base view's in each access unit.
  const bool dependent_nal = type == 15 || type == 20 || type == 24;
  // Units of the base view end the dependent part. The flag is needed because PPS and SEI units
  // have the same type number in both views.
  if (type == 9 || type == 7 || type == 14 || type == 1 || type == 5) in_dependent_part_ = false;
  if (dependent_nal) {
    in_dependent_part_ = true;
  }
  // Parameter sets and SEI messages after the dependent view's first unit are its own (its
  // SEIs carry the 3D offset metadata).
  const bool dependent = dependent_nal || ((type == 8 || type == 6) && in_dependent_part_);

  if (part_ == MvcPart::kDependentView) {
    // This comes before the filter below: base view delimiters and SPS units are not kept in this
    // track, but they still show that the dependent view's picture is complete.
    if ((type == 9 || type == 7 || type == 24 || type == 15) && current_.has_vcl) FinishPicture();
    if (!dependent) return;
    if (type == 15) {
      std::vector<uint8_t> rbsp = RemoveEmulationPrevention(payload, payload_size, 1024);
      auto parsed = ParseH264Sps(rbsp.data(), rbsp.size());
      if (!parsed) throw MuxError("damaged MVC subset sequence parameter set");
      sps_[parsed->first] = parsed->second;
      // The first SPS serves until a slice names the one it uses.
      if (active_sps_ < 0) active_sps_ = parsed->first;
    } else if (type == 8) {
      ParsePps(payload, payload_size);
    } else if (type == 6) {
      FindOffsetMetadata(nal, size);
    } else if (type == 20 && payload_size > 3) {
      // Three bytes of MVC header extension; non_idr_flag tells an anchor IDR apart.
      const int as_type = (payload[0] & 0x40) ? 1 : 5;
      // The first parse goes to a throwaway picture, because first_mb must be known before the
      // slice can be placed. At 0 the slice opens a new picture, and current_ has to be finished
      // before it takes the new fields.
      Picture probe;
      int first_mb = 0;
      ParseSliceHeader(payload + 3, payload_size - 3, as_type, ref_idc, &probe, &first_mb);
      if (first_mb == 0 && current_.has_vcl) FinishPicture();
      ParseSliceHeader(payload + 3, payload_size - 3, as_type, ref_idc, &current_, &first_mb);
      current_.has_vcl = true;
      if (payload[2] & 0x04) current_.anchor = true;  // anchor_pic_flag
    }
    AppendToPicture(nal, size);
    return;
  }

  // The AVC track (base view): the dependent view and the prefix units stay out.
  if (dependent || type == 14 || type > 23) return;
  const bool starts_unit =
      type == 9 || type == 7 || type == 8 || type == 6 || (type >= 16 && type <= 18);
  // The picture must be finished before a new SPS is stored, since FinishPicture still reads the
  // old one for its order count.
  if (starts_unit && current_.has_vcl) FinishPicture();

  if (type == 7) {
    std::vector<uint8_t> rbsp = RemoveEmulationPrevention(payload, payload_size, 1024);
    auto parsed = ParseH264Sps(rbsp.data(), rbsp.size());
    if (!parsed) throw MuxError("damaged H.264 sequence parameter set");
    sps_[parsed->first] = parsed->second;
    if (active_sps_ < 0) active_sps_ = parsed->first;
  } else if (type == 8) {
    ParsePps(payload, payload_size);
  } else if (type == 1 || type == 5) {
    Picture probe;
    int first_mb = 0;
    ParseSliceHeader(payload, payload_size, type, ref_idc, &probe, &first_mb);
    // The second field of a frame also starts at macroblock 0, so each field becomes a picture of
    // its own, one unit long.
    if (first_mb == 0 && current_.has_vcl) FinishPicture();
    ParseSliceHeader(payload, payload_size, type, ref_idc, &current_, &first_mb);
    current_.has_vcl = true;
  } else if (type == 9) {
    current_.has_aud = true;
  }
  AppendToPicture(nal, size);
}

void H264Stream::FindOffsetMetadata(const uint8_t* nal, size_t size) {
  // Blu-ray metadata in a user-data SEI: a fixed GUID, then "OFMD", a reserved byte, the time
  // stamp (3 + 15 + 15 bits with markers, five bytes) and a byte ending in the 6-bit number of
  // offset sequences. GUID and type hold no two zero bytes in a row, so they appear in the raw
  // unit as they are; the fields after them are used only when no emulation prevention byte
  // sits among them.
  static const uint8_t kMarker[] = {0x17, 0xee, 0x8c, 0x60, 0xf8, 0x4d, 0x11, 0xd9, 0x8c, 0xd6,
                                    0x08, 0x00, 0x20, 0x0c, 0x9a, 0x66, 'O',  'F',  'M',  'D'};
  const uint8_t* end = nal + size;
  const uint8_t* at = std::search(nal, end, std::begin(kMarker), std::end(kMarker));
  if (at == end) return;
  const uint8_t* fields = at + sizeof kMarker;
  // Seven bytes are needed: the reserved one, five of time stamp and the count.
  if (end - fields < 7) return;
  for (const uint8_t* p = fields; p + 2 < fields + 7; ++p) {
    if (p[0] == 0 && p[1] == 0 && p[2] == 3) return;
  }
  const int count = fields[6] & 0x3F;
  // The largest count seen is kept, so a later message with fewer sequences does not lower it.
  if (info_.offset_sequences < count) info_.offset_sequences = count;
  // The position is counted from the start of the picture's data, so this must run before the SEI
  // is appended. It stays right because FinishPicture puts no delimiter in front of dependent view
  // pictures.
  current_.offset_metadata_pts_at =
      static_cast<long>(current_.data.size() + static_cast<size_t>(fields + 1 - nal));
}

void H264Stream::AppendToPicture(const uint8_t* nal, size_t size) {
  if (current_.data.size() + size > (64u << 20)) {
    throw MuxError("an access unit is larger than 64 MiB: the stream is not valid H.264");
  }
  current_.data.insert(current_.data.end(), nal, nal + size);
}

// Stores the few fields that slice parsing needs. The id limits protect the indexing of pps_ and
// sps_. The SPS itself may still be absent here; ParseSliceHeader tests for it when a slice uses
// the pair.
void H264Stream::ParsePps(const uint8_t* payload, size_t payload_size) {
  std::vector<uint8_t> rbsp = RemoveEmulationPrevention(payload, payload_size, 64);
  BitReader br(rbsp.data(), rbsp.size());
  const uint32_t id = br.Ue();
  const uint32_t sps_id = br.Ue();
  if (id > 255 || sps_id > 31 || br.overrun()) {
    throw MuxError("damaged H.264 picture parameter set");
  }
  H264Pps pps;
  br.Bit();  // entropy_coding_mode_flag
  pps.bottom_field_pic_order_in_frame_present = br.Bit() != 0;
  pps.sps_id = static_cast<int>(sps_id);
  pps.valid = true;
  pps_[id] = pps;
}

// Moves current_ to the queue with its order count and decode time. Data gathered without any
// slice is discarded.
void H264Stream::FinishPicture() {
  Picture picture = std::move(current_);
  current_ = Picture{};
  if (!picture.has_vcl) return;
  const H264Sps& sps = sps_[active_sps_];
  if (picture.idr) {
    // Everything before an IDR picture is shown before it, so the waiting pictures get their times
    // first. The new period then keeps the restarted order counts sorted after the old ones.
    AssignDisplayTimes(true);
    ++period_;
    prev_poc_msb_ = 0;
    prev_poc_lsb_ = 0;
    pictures_in_period_ = 0;
  }
  if (sps.poc_type == 0) {
    const int64_t max_lsb = int64_t{1} << sps.log2_max_poc_lsb;
    int64_t msb = prev_poc_msb_;
    // Only the low part is coded, and a jump of half its range or more is taken as a wrap. With a
    // range of 256, going from 250 to 4 adds 256 and gives 260; going back from there to 250
    // subtracts it again.
    if (picture.poc_lsb < prev_poc_lsb_ && prev_poc_lsb_ - picture.poc_lsb >= max_lsb / 2) {
      msb += max_lsb;
    } else if (picture.poc_lsb > prev_poc_lsb_ && picture.poc_lsb - prev_poc_lsb_ > max_lsb / 2) {
      msb -= max_lsb;
    }
    const int64_t top = msb + picture.poc_lsb;
    // A frame is ordered by the earlier of its two fields.
    picture.poc = picture.field ? top : std::min(top, top + picture.delta_poc_bottom);
    // Pictures that are not used for reference leave the base alone, because the next low part is
    // coded relative to the last reference picture.
    if (picture.nal_ref_idc != 0) {
      prev_poc_msb_ = msb;
      prev_poc_lsb_ = picture.poc_lsb;
    }
  } else {
    // Types 1 and 2 as written by encoders here carry no reordering: output in decode order.
    picture.poc = pictures_in_period_ * 2;
  }
  ++pictures_in_period_;
  picture.period = period_;
  picture.units = picture.field ? 1 : 2;
  picture.decode_units = decode_units_;
  decode_units_ += picture.units;
  if (!picture.has_aud && part_ != MvcPart::kDependentView) {
    // Blu-ray players expect an access unit delimiter in front of every picture.
    const uint8_t kind = picture.all_intra ? 0x10 : 0x50;
    // The last byte holds a three-bit picture type and the stop bit: 000 for intra slices only,
    // 010 for I, P and B.
    const uint8_t aud[] = {0, 0, 0, 1, 0x09, kind};
    picture.data.insert(picture.data.begin(), std::begin(aud), std::end(aud));
  }
  queue_.push_back(std::move(picture));
  AssignDisplayTimes(false);
}

// Gives the display clock's next time to the waiting picture that is lowest by period and then
// order count. Pictures decoded with counts 0, 8, 4, two units each, get times 0, 4, 2. Unless
// flushing, it holds back 20 pictures, as one still to come may be shown earlier.
void H264Stream::AssignDisplayTimes(bool flush) {
  for (;;) {
    size_t unassigned = 0;
    Picture* first = nullptr;
    for (Picture& p : queue_) {
      if (p.pts_known) continue;
      ++unassigned;
      if (first == nullptr || p.period < first->period ||
          (p.period == first->period && p.poc < first->poc)) {
        first = &p;
      }
    }
    if (first == nullptr || (!flush && unassigned <= kReorderWindow)) return;
    first->pts_known = true;
    first->pts_units = display_units_;
    display_units_ += first->units;
  }
}

// Reads NAL units until the queue grows. At the end of the input it finishes the last picture and
// still returns true for it; the call after that returns false.
bool H264Stream::ReadPicture() {
  const uint8_t* nal = nullptr;
  size_t size = 0;
  size_t header = 0;
  const size_t before = queue_.size();
  while (queue_.size() == before) {
    if (!splitter_.Next(&nal, &size, &header)) {
      FinishPicture();
      return queue_.size() != before;
    }
    HandleNal(nal, size, header);
  }
  return true;
}

bool H264Stream::Next(AccessUnit* unit) {
  // A negative value means the shift has not been measured, so this runs on the first call only.
  // The shift must be known before any picture leaves, as it applies to all decode times.
  if (dts_shift_units_ < 0) {
    // Look far enough ahead to see how far decode order runs ahead of display order.
    while (!input_done_ && queue_.size() < 2 * kReorderWindow) {
      if (!ReadPicture()) input_done_ = true;
    }
    std::vector<const Picture*> order;
    for (const Picture& p : queue_) order.push_back(&p);
    std::stable_sort(order.begin(), order.end(), [](const Picture* a, const Picture* b) {
      return a->period != b->period ? a->period < b->period : a->poc < b->poc;
    });
    // Pictures without a time get the one AssignDisplayTimes would give them, without being
    // marked, since later input may still change their order.
    int64_t display = display_units_;
    int64_t shift = 0;
    for (const Picture* p : order) {
      const int64_t pts = p->pts_known ? p->pts_units : display;
      if (!p->pts_known) display += p->units;
      // The shift is the largest lead of decode over display time. Decode times 0, 2, 4 against
      // display times 0, 4, 2 give 2, so decoding starts at -2 and the third picture has both at
      // 2.
      shift = std::max(shift, p->decode_units - pts);
    }
    dts_shift_units_ = static_cast<int>(shift);
  }
  while (queue_.empty() || !queue_.front().pts_known) {
    if (input_done_) {
      // No more input can change the order, so the remaining pictures all get their times and the
      // front one is ready.
      AssignDisplayTimes(true);
      if (queue_.empty()) return false;
      break;
    }
    if (!ReadPicture()) input_done_ = true;
  }
  Picture& p = queue_.front();
  unit->data = std::move(p.data);
  unit->pts = Ticks(p.pts_units);
  unit->dts = Ticks(p.decode_units - dts_shift_units_);
  // Later pictures may be reordered more deeply than those measured at the start; the cap keeps
  // decoding from falling after display.
  if (unit->dts > unit->pts) unit->dts = unit->pts;
  // Durations are rounded on their own, so they can differ by a tick from the gap between time
  // stamps: at 24000/1001 the third and fourth frames start at 7508 and 11261, 3753 apart, while
  // the duration is 3754.
  unit->duration = Ticks(p.units);
  // The dependent view's pictures predict from the base view, so its random access points are
  // the anchor pictures, not intra-only ones.
  unit->random_access = p.idr || p.all_intra || p.anchor;
  unit->offset_metadata_pts_at = p.offset_metadata_pts_at;
  // A bottom field is not counted, so a pair of fields counts as one frame.
  if (p.units == 2 || !p.bottom_field) ++frames_out_;
  // p refers to the front element, so removing it has to come last.
  queue_.pop_front();
  return true;
}

}  // namespace korvindel::tsmuxer
