// What every input reader hands the muxer: access units in decode order with 90 kHz time
// stamps relative to the stream's first presentation time, and the stream's coding facts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvindel::tsmuxer {

// Any input that cannot be muxed: the program reports the text and fails.
class MuxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class StreamKind { kVideo, kAudio, kSubtitle };

struct StreamInfo {
  StreamKind kind = StreamKind::kVideo;
  uint8_t stream_type = 0;          // PMT stream_type (also the clip/playlist coding type)
  uint8_t pes_stream_id = 0xE0;     // 0xE0 video, 0xBD private 1, 0xFD extended
  uint8_t stream_id_extension = 0;  // with 0xFD
  std::string codec_name;           // "H264", "AC3": informative lines only
  // Video.
  int width = 0;
  int height = 0;
  bool interlaced = false;
  int fps_num = 0;
  int fps_den = 1;
  int aspect_w = 16;
  int aspect_h = 9;
  // MVC dependent view: offset sequences of its 3D graphics offset metadata (what the
  // playlist's 3D table announces), -1 when the stream's start carries none.
  int offset_sequences = -1;
  // Audio.
  int sample_rate = 0;
  int channels = 0;
  int bitrate_kbps = 0;
  std::string description;  // the "Decoding ... stream" line's details
};

struct AccessUnit {
  std::vector<uint8_t> data;
  int64_t pts = 0;  // 90 kHz
  int64_t dts = 0;
  int64_t duration = 0;
  bool random_access = false;       // IDR or I frame: becomes an EP map entry
  uint8_t stream_id_extension = 0;  // overrides the stream's (TrueHD's AC3 frames), 0 = keep
  // MVC dependent view: where the five time stamp bytes of the unit's 3D offset metadata sit
  // in `data` (-1: none). The muxer writes the unit's decode time on the output's time line
  // there, so the offsets stay tied to their pictures after re-timing.
  long offset_metadata_pts_at = -1;
};

class ElementaryStream {
 public:
  virtual ~ElementaryStream() = default;
  virtual const StreamInfo& info() const = 0;
  // Next access unit in decode order; false at the end. Throws MuxError on bad input.
  virtual bool Next(AccessUnit* unit) = 0;
  // Input bytes consumed so far, for progress.
  virtual uint64_t bytes_read() const = 0;
  virtual uint64_t total_bytes() const = 0;
};

// Where a reader's bytes come from: a file, or one PID of a transport stream.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `count` bytes; 0 only at the end. Throws MuxError on read errors.
  virtual size_t Read(uint8_t* out, size_t count) = 0;
  virtual uint64_t total_bytes() const = 0;  // of the underlying file, for progress
  virtual uint64_t position() const = 0;     // bytes of the underlying file consumed
};

std::unique_ptr<ByteSource> OpenFileSource(const std::string& path);

// Adds one start-code unit to the access unit being gathered. Past 64 MiB the stream is taken
// as damaged (MuxError) rather than buffered without end.
// The audio line of the muxer's report: "Bitrate: 640Kbps Sample Rate: 48KHz Channels: 5.1".
std::string DescribeAudio(int bitrate_kbps, int sample_rate, int channels, bool lfe);
// The video line: "Resolution: 1920:1080p  Frame rate: 23.976".
std::string DescribeVideo(const StreamInfo& info);

void AppendToAccessUnit(std::vector<uint8_t>* data, const uint8_t* unit, size_t size);

// Buffered reading with a movable window, so parsers can look ahead without holding the
// whole input.
class ChunkReader {
 public:
  explicit ChunkReader(const std::string& path);
  explicit ChunkReader(std::unique_ptr<ByteSource> source);
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  // Makes at least `count` bytes available unless the file ends first; returns the count
  // available.
  size_t Ensure(size_t count);
  const uint8_t* data() const { return buffer_.data() + begin_; }
  size_t available() const { return end_ - begin_; }
  void Consume(size_t count);
  bool at_end() const { return eof_ && begin_ == end_; }
  uint64_t consumed() const { return consumed_; }
  // For progress: position and size of the underlying file.
  uint64_t file_position() const { return source_->position(); }
  uint64_t file_size() const { return source_->total_bytes(); }

 private:
  std::unique_ptr<ByteSource> source_;
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  uint64_t consumed_ = 0;
};

}  // namespace korvindel::tsmuxer
