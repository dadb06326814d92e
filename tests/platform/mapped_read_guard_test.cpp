#include "platform/mapped_read_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace korvindel::platform {
namespace {

// A file of three pages, mapped whole, then cut to one page by "another program": its last
// pages are gone, and touching them raises SIGBUS.
class CutFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/korvindel-mapped-XXXXXX";
    fd_ = mkstemp(name);
    ASSERT_GE(fd_, 0);
    unlink(name);
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    ASSERT_EQ(ftruncate(fd_, static_cast<off_t>(3 * page_)), 0);
    void* map = mmap(nullptr, 3 * page_, PROT_READ, MAP_SHARED, fd_, 0);
    ASSERT_NE(map, MAP_FAILED);
    bytes_ = static_cast<const volatile unsigned char*>(map);
    ASSERT_EQ(ftruncate(fd_, static_cast<off_t>(page_)), 0);
  }
  void TearDown() override {
    munmap(const_cast<unsigned char*>(bytes_), 3 * page_);
    close(fd_);
  }

  int fd_ = -1;
  std::size_t page_ = 0;
  const volatile unsigned char* bytes_ = nullptr;
};

TEST_F(CutFile, AVanishedPageEndsTheReadNotTheProcess) {
  int sum = 0;
  int reached = 0;
  // Twice: the guard is ready again after a fault.
  for (int round = 0; round < 2; ++round) {
    reached = 0;
    EXPECT_FALSE(ReadMappedGuarded([&] {
      sum += bytes_[0];
      reached = 1;
      sum += bytes_[2 * page_];
      reached = 2;
    }));
    EXPECT_EQ(reached, 1);
  }
  EXPECT_TRUE(ReadMappedGuarded([&] { sum += bytes_[page_ - 1]; }));
  EXPECT_EQ(sum, 0);
}

TEST_F(CutFile, AFaultOutsideTheGuardStillEndsTheProcess) {
  ASSERT_TRUE(ReadMappedGuarded([] {}));  // the handler is in place
  // Killed by SIGBUS, or under a sanitizer reported by its own handler, which was there first.
  EXPECT_DEATH(
      {
        const int byte = bytes_[2 * page_];
        std::exit(byte * 0);  // reached only if the read did not fault
      },
      "");
}

}  // namespace
}  // namespace korvindel::platform
