// Feeds arbitrary bytes to every parser of tools/es: no crash, no read out of bounds, no
// endless loop, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/es/ac3.h"
#include "tools/es/bit_reader.h"
#include "tools/es/dts.h"
#include "tools/es/h264.h"
#include "tools/es/pgs.h"
#include "tools/es/text.h"
#include "tools/es/truehd.h"
#include "tools/es/ts_packet.h"
#include "tools/es/vc1.h"

// Parser results are dropped, so a fault shows only as a crash, a sanitizer report or a timeout.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvindel::es;
  // Each offset also shortens the length passed, so a 10-byte input tries lengths 10 down to 1;
  // the cap of 64 bounds the work on large inputs.
  for (size_t at = 0; at < size && at < 64; ++at) {
    ParseAc3Header(data + at, size - at);
    ParseDtsCoreHeader(data + at, size - at);
    DtsHdSubstreamSize(data + at, size - at);
  }
  size_t segments = 0;
  ForEachPgsSegment(data, size, [&](const uint8_t*, size_t) { ++segments; });
  // ParseSupRecordHeader takes no length, so the size must be checked first.
  if (size >= kSupHeaderBytes + kPgsSegmentHeaderBytes && IsSupRecord(data, size)) {
    ParseSupRecordHeader(data);
  }
  const int packet = DetectPacketSize(data, size, 1, 8);
  if (packet != 0) {
    // In 192-byte packets the sync byte follows a 4-byte prefix; 4 + 188 still ends within the
    // packet the loop has bounded.
    const size_t head = packet == 192 ? 4 : 0;
    for (size_t pos = 0; pos + static_cast<size_t>(packet) <= size; pos += packet) {
      const uint8_t* ts = data + pos + head;
      if (ts[0] != kTsSync) continue;
      size_t payload_size = 0;
      const uint8_t* payload = TsPayload(ts, &payload_size);
      if (payload != nullptr && StartsPayloadUnit(ts)) ParsePesHeader(payload, payload_size);
    }
  }
  // Ends only if Se consumes bits or sets overrun on every call.
  BitReader bits(data, size);
  while (!bits.overrun()) bits.Se();
  const auto raw = RemoveEmulationPrevention(data, size);
  ParseH264Sps(raw.data(), raw.size());
  ParseVc1SequenceHeader(data, size);
  if (IsMajorSync(data, size)) TrueHdRate(data);
  TrueHdUnitSize(data, size);
  BitReader skipping(raw.data(), raw.size());
  // With 5 bytes this skips 5 bits, seeks to byte 1, then reads 64 bits across the end.
  skipping.Skip(size % 97);
  skipping.SeekByte(size / 3);
  skipping.Bits64(64);
  AsciiLower(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
