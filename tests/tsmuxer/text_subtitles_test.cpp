// SRT parsing for the text-subtitle renderer.
#include "tools/tsmuxer/text_subtitles.h"

#include <gtest/gtest.h>

namespace korvindel::tsmuxer {
namespace {

TEST(TextSubtitlesTest, ReadsCuesWithBomCrLfAndPositionHints) {
  // The byte order mark is a literal of its own because a hex escape would otherwise swallow the
  // "1" that follows.
  const std::vector<TextCue> cues = ParseSrt(
      "\xEF\xBB\xBF"
      "1\r\n00:00:01,000 --> 00:00:02,500 X1:10 X2:20\r\nOne\r\nTwo\r\n\r\n"
      "2\r\n00:00:03,000 --> 00:00:02,000\r\nends before it starts\r\n\r\n"
      "3\r\n01:00:00,100 --> 01:00:01,000\r\nLast\r\n");
  // Three cues go in; the second ends before it starts and is dropped without failing the rest.
  ASSERT_EQ(cues.size(), 2u);
  EXPECT_EQ(cues[0].start_ms, 1000);
  EXPECT_EQ(cues[0].end_ms, 2500);
  EXPECT_EQ(cues[0].text, "One\nTwo");
  EXPECT_EQ(cues[1].start_ms, 3600100);
  EXPECT_EQ(cues[1].text, "Last");
}

TEST(TextSubtitlesTest, RejectsTextWithoutCues) {
  // Text without a single cue throws instead of returning an empty list.
  EXPECT_THROW(ParseSrt(""), MuxError);
  EXPECT_THROW(ParseSrt("just some words\n"), MuxError);
}

}  // namespace
}  // namespace korvindel::tsmuxer
