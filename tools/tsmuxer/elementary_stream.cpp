/*
 * Supplies the buffered input that the stream parsers read from. FileSource delivers the bytes of
 * a regular file, and ChunkReader keeps a window of them between begin_ and end_: Ensure fills it
 * at the back and Consume releases it at the front. A read of zero bytes marks the end for good.
 */
#include "tools/tsmuxer/elementary_stream.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korvindel::tsmuxer {

namespace {
constexpr size_t kReadChunk = 1 << 20;
constexpr size_t kTailChunk = 64 << 10;
}  // namespace

namespace {

class FileSource : public ByteSource {
 public:
  explicit FileSource(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      throw MuxError("can't open input file \"" + path + "\": " + std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) throw MuxError("input \"" + path + "\" is not a file");
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) {
      throw MuxError("can't open input file \"" + path + "\": " + std::strerror(errno));
    }
    size_ = static_cast<uint64_t>(st.st_size);
  }
  // A constructor that throws never reaches this destructor, so file_ is open here.
  ~FileSource() override { std::fclose(file_); }
  size_t Read(uint8_t* out, size_t count) override {
    const size_t got = std::fread(out, 1, count, file_);
    if (got == 0 && std::ferror(file_)) throw MuxError("read error on an input file");
    position_ += got;
    return got;
  }
  uint64_t total_bytes() const override { return size_; }
  uint64_t position() const override { return position_; }

 private:
  std::FILE* file_ = nullptr;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
};

}  // namespace

std::unique_ptr<ByteSource> OpenFileSource(const std::string& path) {
  return std::make_unique<FileSource>(path);
}

void AppendToAccessUnit(std::vector<uint8_t>* data, const uint8_t* unit, size_t size) {
  // The test comes before the insert, so a refused unit leaves the data as it was.
  if (data->size() + size > (64u << 20)) {
    throw MuxError("an access unit is larger than 64 MiB: the stream is damaged");
  }
  data->insert(data->end(), unit, unit + size);
}

ChunkReader::ChunkReader(const std::string& path) : source_(OpenFileSource(path)) {}

ChunkReader::ChunkReader(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}

// This may move or reallocate the buffer, so a pointer from data() must be fetched again after
// each call.
size_t ChunkReader::Ensure(size_t count) {
  while (end_ - begin_ < count && !eof_) {
    // Moving the remainder only once half the buffer is spent keeps small Consume steps from
    // causing a copy on every refill.
    if (begin_ > 0 && begin_ >= buffer_.size() / 2) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    const size_t need = count - (end_ - begin_);
    size_t want = std::max(kReadChunk, need);
    // Size the read to what the input still holds: a full chunk for a short input is mostly
    // zero-filling a buffer that is never used.
    const uint64_t total = source_->total_bytes();
    // For a 300000-byte file the first read asks for 300000 bytes, not 1 MiB. A total of zero
    // leaves the chunk size alone.
    const uint64_t position = source_->position();
    // Past the announced size (a demultiplexer may still hold buffered bytes), small steps
    // until the source says it is done.
    if (total != 0)
      want = static_cast<size_t>(
          std::min<uint64_t>(want, total > position ? total - position : kTailChunk));
    if (buffer_.size() < end_ + want) buffer_.resize(end_ + want);
    const size_t got = source_->Read(buffer_.data() + end_, want);
    if (got == 0) eof_ = true;
    end_ += got;
  }
  return end_ - begin_;
}

void ChunkReader::Consume(size_t count) {
  // Asking for more than the window holds empties it; bytes not yet read are not skipped.
  if (count > end_ - begin_) count = end_ - begin_;
  begin_ += count;
  consumed_ += count;
  if (begin_ == end_) begin_ = end_ = 0;
}

}  // namespace korvindel::tsmuxer
