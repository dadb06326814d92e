#include "platform/registry_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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
    dir_ = fs::temp_directory_path() /
           ("korvindel-store-" + std::to_string(::getpid()) + "-" +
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

// Damage the page check lets through: one index entry points at a row that is not there.
// Every read works, so only the full check notices; the store must be set aside all the same.
TEST_F(RegistryStoreTest, IndexDamageIsCaughtOnOpen) {
  {
    auto store = RegistryStore::Open(path_);
    ASSERT_TRUE(store);
    for (const char* name : {"A", "B", "C"}) ASSERT_TRUE(store->WriteDword(kKey, name, 1));
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM "
                               "sqlite_master WHERE type = 'index'",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  const long root = sqlite3_column_int(stmt, 0);
  const long page_size = sqlite3_column_int(stmt, 1);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  {
    // The first entry sits at the page's end; its last byte is the rowid it points at.
    std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(root * page_size - 1);
    file.put(static_cast<char>(90));
  }
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  // The damage is of the kind that the quick check does not see.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "ok");
  sqlite3_finalize(stmt);
  sqlite3_close(db);

  testing::internal::CaptureStderr();
  auto store = RegistryStore::Open(path_);
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(store);
  EXPECT_NE(said.find("is damaged; a copy is kept as " + path_ + ".damaged-1"), std::string::npos)
      << said;
  // What the fresh start cost, as far as the damaged copy still tells.
  EXPECT_NE(said.find("(the copy held 0 queued jobs and 3 settings)"), std::string::npos) << said;
  EXPECT_FALSE(store->KeyExists(kKey));
}

// A store the user may read but not change (its folder write-protected) is used read-only:
// its values read as they are, writes fail, nothing is moved aside. Permissions stop nobody
// running as root, so the check runs in a child that gives root up.
TEST_F(RegistryStoreTest, WriteProtectedStoreIsReadOnlyNotDamaged) {
  {
    auto store = RegistryStore::Open(path_);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->WriteDword(kKey, "CRF", 23));
  }
  fs::permissions(path_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  const std::string said_path =
      (fs::temp_directory_path() / ("korvindel-store-said-" + std::to_string(::getpid()))).string();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
    if (!std::freopen(said_path.c_str(), "w", stderr)) ::_exit(11);
    auto store = RegistryStore::Open(path_);
    if (!store) ::_exit(12);
    uint32_t crf = 0;
    if (!ValueAsDword(store->Read(kKey, "CRF", 4), &crf) || crf != 23) ::_exit(13);
    if (store->WriteDword(kKey, "CRF", 18)) ::_exit(14);
    std::fflush(stderr);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  fs::permissions(dir_, fs::perms::owner_all);
  std::ifstream in(said_path);
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(said_path);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << said;
  EXPECT_NE(said.find("cannot be written; its settings and jobs are used, but changes cannot be "
                      "saved"),
            std::string::npos)
      << said;
  EXPECT_FALSE(fs::exists(path_ + ".damaged-1"));
}

TEST(RegistryStorePath, FollowsXdgConfigHome) {
  ::setenv("XDG_CONFIG_HOME", "/tmp/korvindel-xdg", 1);
  EXPECT_EQ(RegistryStore::DefaultPath(), "/tmp/korvindel-xdg/korvindel/registry.sqlite");
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace korvindel::platform
