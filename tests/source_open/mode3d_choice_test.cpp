/*
 * Checks the mapping between 3D mode numbers and dialog buttons, and what accepting a mode yields.
 */
#include "korvindel/source/mode3d_choice.h"

#include <gtest/gtest.h>

namespace korvindel::source {
namespace {

TEST(Mode3D, ButtonsModesAndAcceptance) {
  EXPECT_EQ(ButtonOfMode3D(0), Mode3DButton::k2D);
  EXPECT_EQ(ButtonOfMode3D(1), Mode3DButton::kSideBySide);
  EXPECT_EQ(ButtonOfMode3D(2), Mode3DButton::kSideBySide);  // right eye first
  EXPECT_EQ(ButtonOfMode3D(4), Mode3DButton::kTopBottom);
  EXPECT_EQ(ButtonOfMode3D(11), Mode3DButton::kMvc);
  EXPECT_EQ(ButtonOfMode3D(7), Mode3DButton::kNone);
  // Modes 1 and 2 share a button, so only the way from button to mode and back can be exact.
  for (Mode3DButton b : {Mode3DButton::k2D, Mode3DButton::kSideBySide, Mode3DButton::kTopBottom,
                         Mode3DButton::kMvc}) {
    EXPECT_EQ(ButtonOfMode3D(Mode3DOfButton(b)), b);
  }
  // Mode 10 asks for BD25 as well; 3 and 0 leave that choice alone.
  EXPECT_TRUE(AcceptMode3D(10).selectBd25);
  EXPECT_FALSE(AcceptMode3D(3).selectBd25);
  EXPECT_FALSE(AcceptMode3D(0).selectBd25);
  EXPECT_EQ(AcceptMode3D(1).mode3d, 1);
}

}  // namespace
}  // namespace korvindel::source
