// A process killed while it saves the settings must leave either the old or the new set whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "korvindel/config/settings.h"
#include "platform/registry_store.h"
#include "tests/shell/settings_test_support.h"

namespace korvindel::config {
namespace {

using platform::kProductKey;
using platform::RegistryStore;

constexpr int kKills = 300;

// Two complete sets that differ in every value but Version (always "2.1.7").
Settings MakeSet(char tag) {
  Settings settings;
  uint32_t number = tag == 'A' ? 100 : 200;
  for (const SettingField& field : SettingFields()) {
    ++number;
    if (field.type == SettingType::Dword) {
      settings.*field.dword = number;
    } else {
      settings.*field.text = std::string(1, tag) + std::to_string(number);
    }
  }
  return settings;
}

enum class Match { A, B, Mixed };

Match Classify(RegistryStore& store, const Settings& a, const Settings& b) {
  bool all_a = true;
  bool all_b = true;
  for (const SettingField& field : SettingFields()) {
    if (field.name == "Version") continue;
    const platform::ReadResult value = store.Read(kProductKey, field.name, field.read_size);
    if (field.type == SettingType::Dword) {
      uint32_t number = 0;
      const bool ok = platform::ValueAsDword(value, &number);
      all_a = all_a && ok && number == a.*field.dword;
      all_b = all_b && ok && number == b.*field.dword;
    } else {
      const std::string text = platform::ValueAsString(value);
      const bool ok = value.status == platform::ReadStatus::Ok;
      all_a = all_a && ok && text == a.*field.text;
      all_b = all_b && ok && text == b.*field.text;
    }
  }
  return all_a ? Match::A : all_b ? Match::B : Match::Mixed;
}

// The child: saves the two sets in turn until it is killed, writing a byte to `told` after
// each save so that the parent can time its kill from a chosen save however loaded the
// machine is.
[[noreturn]] void SaveForever(const std::string& path, const Settings& a, const Settings& b,
                              int told) {
  auto store = RegistryStore::Open(path);
  if (!store) _exit(2);
  Settings sets[2] = {b, a};
  for (unsigned long i = 0;; ++i) {
    SaveSettings(store.get(), &sets[i % 2]);
    if (write(told, "s", 1) != 1) _exit(3);
  }
}

TEST(SettingsCrashTest, KillDuringSaveLeavesOneWholeSet) {
  testing::ScratchFolder folder;
  const std::string path = folder.path() + "/registry.sqlite";
  const Settings a = MakeSet('A');
  const Settings b = MakeSet('B');
  {
    auto store = RegistryStore::Open(path);
    ASSERT_NE(store, nullptr);
    Settings first = a;
    ASSERT_TRUE(SaveSettings(store.get(), &first));
  }

  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delay_us(0, 6000);
  int seen[3] = {0, 0, 0};
  for (int kill_no = 0; kill_no < kKills; ++kill_no) {
    int told[2];
    ASSERT_EQ(pipe(told), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(told[0]);
      SaveForever(path, a, b, told[1]);
    }
    close(told[1]);
    // No, one or two saves first: the kill then lands while opening, after B or after A.
    for (int saves = 0; saves < kill_no % 3; ++saves) {
      char byte = 0;
      ASSERT_EQ(read(told[0], &byte, 1), 1) << "the saving process died, kill " << kill_no;
    }
    usleep(static_cast<useconds_t>(delay_us(random)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(told[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process ended on its own, kill " << kill_no;

    auto store = RegistryStore::Open(path);
    ASSERT_NE(store, nullptr);
    const Match match = Classify(*store, a, b);
    ++seen[static_cast<int>(match)];
    ASSERT_NE(match, Match::Mixed) << "a torn set after kill " << kill_no;
  }
  // Both sets were left behind at some kill, so the kills did land in the middle of saving.
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
  // The store was never taken for damaged and moved aside.
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    EXPECT_EQ(entry.path().filename().string().find("damaged"), std::string::npos);
}

}  // namespace
}  // namespace korvindel::config
