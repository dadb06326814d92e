// How the decode core builds the combined bitstream from the two elementary streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mvccore/mvc_decode_core.h"
#include "tests/support/test_support.h"

namespace mvccore {
namespace {

using Bytes = std::vector<uint8_t>;
namespace ts = korvindel::test_support;

// An access unit: its delimiter (NAL type 9 or 24) and one more unit of `body` bytes.
Bytes Unit(int delimiter, uint8_t tag, size_t body) {
  Bytes b = {0, 0, 0, 1, static_cast<uint8_t>(delimiter), 0xF0, 0, 0, 0, 1, 0x65};
  b.resize(b.size() + body, tag);
  return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes Tail(const Bytes& b, size_t from) {
  return Bytes(b.begin() + from, b.end());
}

class FeedingTest : public ::testing::Test {
 protected:
  ts::ScratchDir dir{"mvc_feeding_test"};
  std::string avc = (dir.path() / "a.h264").string();
  std::string mvc = (dir.path() / "m.h264").string();

  // The message the core failed with, or "" when it did not fail.
  std::string OpenFailure() {
    std::string message;
    MvcDecodeCore core([&](const std::string& m) { message = m; }, "");
    try {
      core.Open(avc, mvc);
    } catch (const FatalError&) {
    }
    return message;
  }
};

TEST(FindStartCode, MatchesTypeByLowFiveBitsAndStaysInsideTheFill) {
  const Bytes b = {0, 0, 0, 1, 0x09, 0, 0, 0, 1, 0x38, 0, 0, 0, 1};
  EXPECT_EQ(FindStartCode(b.data(), b.size(), 0, 9), 0u);
  EXPECT_EQ(FindStartCode(b.data(), b.size(), 1, 24), 5u);        // 0x38 & 0x1F
  EXPECT_EQ(FindStartCode(b.data(), b.size(), 6, 1), kNotFound);  // type byte is past the end
  EXPECT_EQ(FindStartCode(b.data(), 3, 0, 9), kNotFound);         // fewer than four bytes
}

TEST_F(FeedingTest, PairsBaseThenDependentAndDrainsAtTheEnd) {
  const Bytes a0 = Unit(9, 0xA0, 20), a1 = Unit(9, 0xA1, 30);
  const Bytes m0 = Unit(24, 0xB0, 10), m1 = Unit(24, 0xB1, 15);
  ASSERT_TRUE(ts::WriteBytes(avc, Concat({a0, a1})));
  ASSERT_TRUE(ts::WriteBytes(mvc, Concat({m0, m1})));
  MvcDecodeCore core(nullptr, "");
  core.Open(avc, mvc);
  core.FeedPair();
  // The dependent unit loses its delimiter's start code and header byte, nothing more.
  Bytes expected = Concat({a0, Tail(m0, 5)});
  mfxBitstream& bs = core.bitstream();
  EXPECT_EQ(Bytes(bs.Data, bs.Data + bs.DataLength), expected);
  EXPECT_FALSE(core.end_of_input());
  // The decoder took 7 bytes; compaction moves the rest to the front.
  bs.DataOffset += 7;
  bs.DataLength -= 7;
  core.CompactBitstream();
  EXPECT_EQ(bs.DataOffset, 0u);
  core.FeedPair();
  expected = Concat({Tail(expected, 7), a1, Tail(m1, 5)});
  EXPECT_EQ(Bytes(bs.Data, bs.Data + bs.DataLength), expected);
  EXPECT_TRUE(core.end_of_input());
}

TEST_F(FeedingTest, RefilledUnitAtIndexZeroIsNotItsOwnSuccessor) {
  // The second base unit straddles the end of the first read block, so a refill moves it to
  // index 0 of the buffer; the next search must start after its own delimiter.
  const Bytes a0 = Unit(9, 0xA0, 100);
  const Bytes a1 = Unit(9, 0xA1, kReadBufferBytes - 100);
  const Bytes a2 = Unit(9, 0xA2, 300);
  const Bytes m = Unit(24, 0xB0, 4);
  ASSERT_TRUE(ts::WriteBytes(avc, Concat({a0, a1, a2})));
  ASSERT_TRUE(ts::WriteBytes(mvc, Concat({m, m, m})));
  MvcDecodeCore core(nullptr, "");
  core.Open(avc, mvc);
  mfxBitstream& bs = core.bitstream();
  core.FeedPair();
  EXPECT_EQ(bs.DataLength, a0.size() + m.size() - 5);
  bs.DataLength = 0;  // consumed
  core.FeedPair();
  ASSERT_EQ(bs.DataLength, a1.size() + m.size() - 5);
  EXPECT_EQ(Bytes(bs.Data, bs.Data + a1.size()), a1);
  EXPECT_FALSE(core.end_of_input());
}

TEST_F(FeedingTest, StreamsTheFeedingCannotSplitFailWithTheHeaderMessage) {
  struct Case {
    const char* name;
    Bytes avc, mvc;
  } cases[] = {
      {"no base delimiter", Bytes(64, 0x11), Unit(24, 1, 8)},
      {"no dependent delimiter", Unit(9, 1, 8), Unit(9, 2, 8)},
      {"three bytes", Bytes{0, 0, 1}, Unit(24, 1, 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ts::WriteBytes(avc, c.avc));
    ASSERT_TRUE(ts::WriteBytes(mvc, c.mvc));
    EXPECT_EQ(OpenFailure(), kHeaderMessage);
  }
  // A unit larger than the read buffer: refused, never read past the buffer.
  ASSERT_TRUE(ts::WriteBytes(avc, Concat({Unit(9, 1, kReadBufferBytes + 10), Unit(9, 2, 8)})));
  ASSERT_TRUE(ts::WriteBytes(mvc, Concat({Unit(24, 1, 8), Unit(24, 2, 8)})));
  std::string message;
  MvcDecodeCore core([&](const std::string& m) { message = m; }, "");
  core.Open(avc, mvc);
  EXPECT_THROW(core.FeedPair(), FatalError);
  EXPECT_EQ(message, kHeaderMessage);
}

TEST_F(FeedingTest, OpenFailuresNameTheFile) {
  EXPECT_EQ(OpenFailure(), "Can't open Source File AVC");
  ASSERT_TRUE(ts::WriteBytes(avc, {}));
  EXPECT_EQ(OpenFailure(), "Can't open Source File MVC");
  ASSERT_TRUE(ts::WriteBytes(mvc, Unit(24, 1, 8)));
  EXPECT_EQ(OpenFailure(), "Can't read Source File AVC");
  ASSERT_TRUE(ts::WriteBytes(avc, Unit(9, 1, 8)));
  ASSERT_TRUE(ts::WriteBytes(mvc, {}));
  EXPECT_EQ(OpenFailure(), "Can't read Source File MVC");
  // Lunevault's texts carry its name.
  std::string message;
  MvcDecodeCore core([&](const std::string& m) { message = m; }, "Lunevault: ");
  EXPECT_THROW(core.OpenAvc((dir.path() / "missing").string()), FatalError);
  EXPECT_EQ(message, "Lunevault: Can't open Source File AVC");
}

}  // namespace
}  // namespace mvccore
