// Feeds arbitrary bytes to every elementary-stream reader of the muxer (the first byte picks
// the reader) and to the .meta parser: no crash, no endless loop, no runaway memory.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "tools/tsmuxer/ac3_stream.h"
#include "tools/tsmuxer/dts_stream.h"
#include "tools/tsmuxer/h264_stream.h"
#include "tools/tsmuxer/lpcm_stream.h"
#include "tools/tsmuxer/meta_file.h"
#include "tools/tsmuxer/mpeg2_stream.h"
#include "tools/tsmuxer/pgs_stream.h"
#include "tools/tsmuxer/text_subtitles.h"
#include "tools/tsmuxer/truehd_stream.h"
#include "tools/tsmuxer/vc1_stream.h"

namespace {

using namespace korvindel::tsmuxer;

// Serves a fuzz input from memory to a stream reader. The entry point hands the whole input to the
// two text parsers first, then wraps all but the first byte in this source, and Open moves it into
// the chosen reader. Units are then pulled until the reader stops or throws MuxError, which counts
// as a normal rejection. The bytes are borrowed, so the buffer must outlive the reader.
class MemorySource : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t Read(uint8_t* out, size_t count) override {
    // pos_ never passes size_, so the subtraction cannot wrap; at the end take is 0 and so is the
    // result.
    const size_t take = std::min(count, size_ - pos_);
    if (take > 0) std::memcpy(out, data_ + pos_, take);
    pos_ += take;
    return take;
  }
  uint64_t total_bytes() const override { return size_; }
  uint64_t position() const override { return pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

std::unique_ptr<ElementaryStream> Open(uint8_t kind, const uint8_t* data, size_t size) {
  auto source = std::make_unique<MemorySource>(data, size);
  switch (kind % 10) {
    case 0:
      return std::make_unique<H264Stream>(std::move(source), 0, 1);
    case 1:
      return std::make_unique<H264Stream>(std::move(source), 24000, 1001, MvcPart::kDependentView);
    case 2:
      return std::make_unique<Ac3Stream>(std::move(source), 0);
    case 3:
      // Bit 0x10 varies independently of the remainder: 3 gives false and 23 (0x17) gives true,
      // both landing here.
      return std::make_unique<DtsStream>(std::move(source), 0, kind & 0x10);
    case 4:
      return std::make_unique<TrueHdStream>(std::move(source), 0);
    case 5:
      return std::make_unique<LpcmStream>(std::move(source), 0, kind & 0x10);
    case 6:
      return std::make_unique<Mpeg2Stream>(std::move(source), 0, 1);
    case 7:
      return std::make_unique<PgsStream>(std::move(source), 0);
    default:
      // Remainders 8 and 9 both come here, putting the AC3 filter in front of the reader.
      return std::make_unique<Ac3Stream>(KeepAc3FramesOnly(std::move(source)), 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ParseMeta(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    ParseSrt(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const MuxError&) {
  }
  try {
    // The size check above keeps size - 1 from wrapping; a one-byte input opens a reader on an
    // empty source.
    std::unique_ptr<ElementaryStream> stream = Open(data[0], data + 1, size - 1);
    AccessUnit unit;
    // Every unit takes at least one input byte, so this bounds the loop.
    for (size_t i = 0; i <= size && stream->Next(&unit); ++i) {
    }
  } catch (const MuxError&) {
  }
  return 0;
}
