#include <gtest/gtest.h>

#include "korvindel/source/bluray_listing.h"

namespace korvindel::source {
namespace {

// Only a whole "BDMV" component marks the disc: a folder of rips whose name starts with BDMV
// keeps its full path as the disc root, and the title comes from the disc's own folder.
TEST(DiscPaths, BdmvOnlyAsAWholeComponent) {
  EXPECT_EQ(DiscRootOf("/home/u/BDMV-rips/MOVIE"), "/home/u/BDMV-rips/MOVIE");
  EXPECT_EQ(DiscRootOf("/home/u/BDMV-rips/MOVIE/BDMV"), "/home/u/BDMV-rips/MOVIE");
  EXPECT_EQ(DiscRootOf("/home/u/BDMV-rips/MOVIE/bdmv/PLAYLIST/00800.mpls"),
            "/home/u/BDMV-rips/MOVIE");
  EXPECT_EQ(DiscRootOf("/media/BDMVX"), "/media/BDMVX");
  EXPECT_EQ(DiscRootOf("/BDMV/PLAYLIST/00001.mpls"), "");
  EXPECT_EQ(TitleFromStreamPath("/home/u/BDMV-rips/MOVIE.2010/BDMV/STREAM/00100.m2ts"),
            "MOVIE.2010");
  EXPECT_EQ(TitleFromStreamPath("/home/u/BDMVs/Film.m2ts"), "Film");
}

}  // namespace
}  // namespace korvindel::source
