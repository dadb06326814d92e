#include "platform/desktop.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>

namespace korvindel::platform {
namespace {

TEST(DesktopTest, SpawnDetachedReportsStartFailureAndLeavesNoChildBehind) {
  EXPECT_TRUE(SpawnDetached({"true"}));
  EXPECT_FALSE(SpawnDetached({"/nonexistent/korvindel-player"}));
  EXPECT_FALSE(SpawnDetached({}));
  // The intermediate child has been waited for and the program re-parented: nothing of ours
  // is left to reap.
  int status = 0;
  errno = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(DesktopTest, OnlyLocalPathsAndWebAddressesAreOpened) {
  for (const char* target :
       {"", "file:///etc/passwd", "javascript:alert(1)", "ftp://host/x", "relative/path", "-h"}) {
    EXPECT_FALSE(IsOpenableTarget(target)) << target;
  }
  for (const char* target :
       {"/home/u/Korvindel", "https://www.imdb.com/title/tt0000001/", "http://localhost:8080/"}) {
    EXPECT_TRUE(IsOpenableTarget(target)) << target;
  }
}

}  // namespace
}  // namespace korvindel::platform
