/*
 * Holds the groundwork for the navigation file parsers and serializers: coding type classes,
 * whole-file input and output, the type and version header, raw extension blocks and stream
 * attributes. Parsers call the header reader first, because it consumes the eight bytes before the
 * offset table, and the extension reader last, because it moves the reader to the end of the data.
 * The attribute reader and writer choose their layout with the coding type classes and expect the
 * caller to have handled the coding type byte already. Bad input is reported as FormatError, which
 * is what lets ReadNavFile fall back to the backup copy.
 */
#include "tools/bluray/nav_common.h"

#include <fstream>

#include "tools/bluray/nav_files.h"

namespace korvindel::bluray {

namespace coding {
bool IsVideo(uint8_t t) {
  return t == kMpeg1Video || t == kMpeg2Video || t == kH264 || t == kMvc || t == kHevc || t == kVc1;
}
bool IsAudio(uint8_t t) {
  // The middle test is a range, so a constant added between kLpcm and kDtsHdMa counts as audio
  // without an edit here.
  return t == kMpeg1Audio || t == kMpeg2Audio || (t >= kLpcm && t <= kDtsHdMa) ||
         t == kEac3Secondary || t == kDtsHdSecondary;
}
bool IsGraphics(uint8_t t) {
  return t == kPgs || t == kIgs || t == kTextSubtitle;
}
}  // namespace coding

Bytes ReadFileBytes(const std::filesystem::path& path, size_t max_bytes) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // The error_code overload keeps a missing file from raising filesystem_error, which ReadNavFile
  // would not catch.
  if (ec) throw FormatError("cannot read " + path.string() + ": " + ec.message());
  // Tested before the buffer is allocated, so an oversized file costs no memory.
  if (size > max_bytes) throw FormatError(path.string() + " is too large");
  std::ifstream in(path, std::ios::binary);
  Bytes data(static_cast<size_t>(size));
  // Also catches a failed open, since reading from an unopened stream fails, and a file that got
  // shorter after its size was taken.
  if (!in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()))) {
    throw FormatError("cannot read " + path.string());
  }
  return data;
}

void WriteFileBytes(const std::filesystem::path& path, std::span<const uint8_t> data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // Closing flushes buffered data, so the state test has to come afterwards to notice a write that
  // fails only at that point.
  out.close();
  if (!out) {
    throw std::filesystem::filesystem_error("cannot write", path,
                                            std::make_error_code(std::errc::io_error));
  }
}

namespace detail {

std::string ReadTypeAndVersion(BitReader& r, const char* type_indicator) {
  r.Require(8, "header");
  const std::string type = r.Chars(4);
  if (type != type_indicator) throw FormatError(std::string("not a ") + type_indicator + " file");
  std::string version = r.Chars(4);
  if (version != "0100" && version != "0200" && version != "0240" && version != "0300") {
    throw FormatError(std::string("unknown ") + type_indicator + " version");
  }
  return version;
}

void WriteTypeAndVersion(ByteWriter& w, const char* type_indicator, const std::string& version) {
  // Keeps the header at exactly eight bytes, so the offset fields after it stay where the parsers
  // read them.
  if (version.size() != 4) throw FormatError("version must be four characters");
  w.Chars(type_indicator, 4);
  w.Chars(version, 4);
}

std::vector<uint8_t> ReadExtensionBlock(BitReader& r, uint32_t start, const char* what) {
  if (start == 0) return {};
  if (start > r.size()) throw FormatError(std::string("extension data of ") + what + " past end");
  r.Seek(start);
  r.Require(4, "extension data");
  const uint32_t length = r.U32();
  if (length > r.BytesLeft()) throw FormatError(std::string("truncated extension of ") + what);
  // The length is used only to detect truncation. The reader goes back so that the returned bytes
  // include the length field and can be written out again unchanged.
  r.Seek(start);
  return r.RawBytes(r.BytesLeft());
}

// Reads only the fields the coding type has, and nothing for an unknown type. The HEVC branch ends
// after 18 bits, in the middle of a byte, so the caller must move to the end of the enclosing
// section, as ReadStnStream does through CloseSection.
void ReadAttributesAfterCodingType(BitReader& r, StreamAttributes& a, bool clip_info) {
  const uint8_t t = a.coding_type;
  if (coding::IsVideo(t)) {
    a.format = static_cast<uint8_t>(r.Bits(4));
    a.rate = static_cast<uint8_t>(r.Bits(4));
    if (t == coding::kHevc && !clip_info) {
      a.dynamic_range_type = static_cast<uint8_t>(r.Bits(4));
      a.color_space = static_cast<uint8_t>(r.Bits(4));
      a.cr_flag = r.Flag();
      a.hdr_plus_flag = r.Flag();
    }
  } else if (coding::IsAudio(t)) {
    a.format = static_cast<uint8_t>(r.Bits(4));
    a.rate = static_cast<uint8_t>(r.Bits(4));
    a.language = r.Chars(3);
  } else if (t == coding::kPgs || t == coding::kIgs) {
    a.language = r.Chars(3);
  } else if (t == coding::kTextSubtitle) {
    a.char_code = r.U8();
    a.language = r.Chars(3);
  }
}

void WriteAttributesAfterCodingType(ByteWriter& w, const StreamAttributes& a, bool clip_info) {
  const size_t start = w.Pos();
  const uint8_t t = a.coding_type;
  if (coding::IsVideo(t)) {
    w.Bits(a.format, 4);
    w.Bits(a.rate, 4);
    if (clip_info) {
      w.Bits(a.aspect_ratio, 4);
      w.Bits(0, 2);
      w.Flag(a.oc_flag);
      // The two HEVC layouts order their bits differently: here cr_flag completes the second byte,
      // while the other layout puts it after color_space.
      if (t == coding::kHevc) {
        w.Flag(a.cr_flag);
        w.Bits(a.dynamic_range_type, 4);
        w.Bits(a.color_space, 4);
        w.Flag(a.hdr_plus_flag);
        w.Bits(0, 7);
      } else {
        w.Bits(0, 1);
      }
    } else if (t == coding::kHevc) {
      w.Bits(a.dynamic_range_type, 4);
      w.Bits(a.color_space, 4);
      w.Flag(a.cr_flag);
      w.Flag(a.hdr_plus_flag);
      w.Bits(0, 6);
    }
  } else if (coding::IsAudio(t)) {
    w.Bits(a.format, 4);
    w.Bits(a.rate, 4);
    w.Chars(a.language, 3, ' ');
  } else if (t == coding::kPgs || t == coding::kIgs) {
    w.Chars(a.language, 3, ' ');
  } else if (t == coding::kTextSubtitle) {
    w.U8(a.char_code);
    w.Chars(a.language, 3, ' ');
  }
  // Brings every layout to four bytes: PGS writes 3 and gets 1 zero, an unknown type gets 4. No
  // branch may write more than four, or the unsigned subtraction would wrap.
  w.Zeros(4 - (w.Pos() - start));
}

// Alignment counts from the start of the output, not of the current section: position 10 gets two
// zero bytes, position 12 none.
void PadTo4(ByteWriter& w) {
  while (w.Pos() % 4 != 0) w.U8(0);
}

}  // namespace detail
}  // namespace korvindel::bluray
