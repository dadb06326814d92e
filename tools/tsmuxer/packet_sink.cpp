/*
 * Opens, flushes and closes the stream file behind NewPacket's buffer, turning C stdio failures
 * into MuxError.
 */
#include "tools/tsmuxer/packet_sink.h"

#include <cerrno>
#include <cstring>

#include "tools/tsmuxer/elementary_stream.h"

namespace korvindel::tsmuxer {

// 64 aligned units of 6144 bytes per write.
PacketSink::PacketSink(const std::string& path) : buffer_(kSourcePacketBytes * 32 * 64) {
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    throw MuxError("can't create \"" + path + "\": " + std::strerror(errno));
  }
}

// Does not flush: packets still in buffer_ reach the file only through Flush or Close.
PacketSink::~PacketSink() {
  if (file_ != nullptr) std::fclose(file_);
}

void PacketSink::Flush() {
  if (used_ > 0 && std::fwrite(buffer_.data(), 1, used_, file_) != used_) {
    throw MuxError(std::string("write error: ") + std::strerror(errno));
  }
  used_ = 0;
}

void PacketSink::Close() {
  Flush();
  const bool failed = std::fflush(file_) != 0 || std::ferror(file_) != 0;
  const int rc = std::fclose(file_);
  // Cleared before the throw, so the destructor does not close the file twice.
  file_ = nullptr;
  if (failed || rc != 0) throw MuxError(std::string("write error: ") + std::strerror(errno));
}

}  // namespace korvindel::tsmuxer
