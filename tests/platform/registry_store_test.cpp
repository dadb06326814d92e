#include "platform/registry_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace korvindel::platform {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kKey = kProductKey;

class RegistryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("korvindel-store-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "registry.sqlite").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string path_;
};

TEST_F(RegistryStoreTest, ValuesRoundTripWithTheirTypesAndSizeLimits) {
  auto store = RegistryStore::Open(path_);
  ASSERT_TRUE(store);
  EXPECT_FALSE(store->KeyExists(kKey));
  EXPECT_EQ(store->Read(kKey, "Preset", 16).status, ReadStatus::Missing);

  ASSERT_TRUE(store->WriteString(kKey, "Preset", "medium"));
  ASSERT_TRUE(store->WriteDword(kKey, "CRF", 20));
  EXPECT_TRUE(store->KeyExists(kKey));

  auto text = store->Read(kKey, "Preset", 16);
  ASSERT_EQ(text.status, ReadStatus::Ok);
  EXPECT_EQ(text.type, RegType::String);
  EXPECT_EQ(text.data.size(), 7u);  // stored with its terminating zero
  EXPECT_EQ(ValueAsString(text), "medium");
  // The size offered must hold the terminator too.
  EXPECT_EQ(store->Read(kKey, "Preset", 6).status, ReadStatus::TooLong);
  EXPECT_EQ(store->Read(kKey, "Preset", 7).status, ReadStatus::Ok);

  uint32_t crf = 0;
  auto dword = store->Read(kKey, "CRF", 4);
  ASSERT_TRUE(ValueAsDword(dword, &crf));
  EXPECT_EQ(dword.type, RegType::Dword);
  EXPECT_EQ(crf, 20u);

  EXPECT_TRUE(store->Delete(kKey, "CRF"));
  EXPECT_TRUE(store->Delete(kKey, "CRF"));  // a missing value is no error
  EXPECT_EQ(store->Read(kKey, "CRF", 4).status, ReadStatus::Missing);
}

TEST_F(RegistryStoreTest, CreatedKeyExistsWithoutValuesAndSurvivesReopening) {
  {
    auto store = RegistryStore::Open(path_);
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->CreateKey(kKey));
  }
  auto store = RegistryStore::Open(path_);
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->KeyExists(kKey));
  EXPECT_FALSE(store->KeyExists("HKEY_CURRENT_USER\\Software\\Other"));
}

TEST_F(RegistryStoreTest, TransactionIsAllOrNothing) {
  auto store = RegistryStore::Open(path_);
  ASSERT_TRUE(store);
  {
    RegistryStore::Transaction t(*store);
    store->WriteDword(kKey, "A", 1);
    store->WriteDword(kKey, "B", 2);
    // Dropped without Commit.
  }
  EXPECT_FALSE(store->KeyExists(kKey));
  {
    RegistryStore::Transaction outer(*store);
    store->WriteDword(kKey, "A", 1);
    {
      RegistryStore::Transaction inner(*store);
      store->WriteDword(kKey, "B", 2);
      EXPECT_TRUE(inner.Commit());
    }
    EXPECT_TRUE(outer.Commit());
  }
  EXPECT_EQ(store->Read(kKey, "A", 4).status, ReadStatus::Ok);
  EXPECT_EQ(store->Read(kKey, "B", 4).status, ReadStatus::Ok);
}

TEST_F(RegistryStoreTest, DamagedFileIsKeptAndAFreshStoreStarts) {
  const std::string garbage(8192, 'x');
  { std::ofstream(path_, std::ios::binary) << garbage; }

  testing::internal::CaptureStderr();
  auto store = RegistryStore::Open(path_);
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(store);
  EXPECT_NE(said.find("damaged"), std::string::npos);
  EXPECT_FALSE(store->KeyExists(kKey));

  // The damaged bytes are kept untouched beside the new store.
  const fs::path copy = path_ + ".damaged-1";
  ASSERT_TRUE(fs::exists(copy));
  std::ifstream in(copy, std::ios::binary);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, garbage);
  EXPECT_TRUE(store->WriteDword(kKey, "CRF", 20));
}

TEST(RegistryStorePath, FollowsXdgConfigHome) {
  ::setenv("XDG_CONFIG_HOME", "/tmp/korvindel-xdg", 1);
  EXPECT_EQ(RegistryStore::DefaultPath(), "/tmp/korvindel-xdg/korvindel/registry.sqlite");
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace korvindel::platform
