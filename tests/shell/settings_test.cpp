/*
 * Checks loading and saving of the settings against a real SQLite store in a scratch folder, with
 * a made-up environment and scripted popups. A test usually seeds the store, clears a log of
 * writes kept by a database trigger, loads, and then compares the settings, the popups and the
 * logged names. The log tells a load that saved the whole set once from one that saved nothing.
 * The last tests cover the machine identifier, which comes from a file in the scratch folder or
 * else from the file system id.
 */
#include "korvindel/config/settings.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <fstream>

#include "platform/registry_store.h"
#include "tests/shell/settings_test_support.h"
#include "ui/popups.h"

namespace korvindel::config {
namespace {

namespace fs = std::filesystem;
using platform::kProductKey;
using platform::RegistryStore;
using testing::QueryColumn;

// Comparing this list with Written() checks two things at once: one save took place, and it
// followed the table order. A second save would double the logged names.
std::vector<std::string> AllNames() {
  std::vector<std::string> names;
  for (const SettingField& field : SettingFields()) names.emplace_back(field.name);
  return names;
}

class SettingsTest : public ::testing::Test {
 protected:
  // The order matters: env_ needs vars_ and root_, and the trigger can only be created once
  // opening the store has made the registry_values table.
  void SetUp() override {
    root_ = scratch_.path();
    vars_ = {
        {"HOME", root_ + "/home"}, {"XDG_CACHE_HOME", root_ + "/cache"}, {"LANG", "es_ES.UTF-8"}};
    env_ = testing::MakeEnvironment(&vars_, root_);
    db_path_ = root_ + "/registry.sqlite";
    store_ = RegistryStore::Open(db_path_);
    ASSERT_NE(store_, nullptr);
    // Every value written from here on is logged in order, so a test can tell how many saves
    // happened (each writes Version once) and in which order the values went.
    QueryColumn(db_path_,
                "CREATE TABLE write_log(seq INTEGER PRIMARY KEY, name TEXT);"
                "CREATE TRIGGER log_writes AFTER INSERT ON registry_values WHEN NEW.name <> '' "
                "BEGIN INSERT INTO write_log(name) VALUES(NEW.name); END;");
  }

  std::vector<std::string> Written() {
    return QueryColumn(db_path_, "SELECT name FROM write_log ORDER BY seq");
  }
  void ForgetWrites() { QueryColumn(db_path_, "DELETE FROM write_log"); }

  // Popups collect in popups_ over repeated calls, so a test that loads more than once and counts
  // them has to reset it in between.
  Settings Load() {
    Settings settings;
    LoadSettings(store_.get(), popups_, env_, &settings, &machine_id_);
    return settings;
  }

  // What the store holds now, read by a fresh load that must not need to save anything.
  Settings Stored() {
    // This clears the log, so a test must check Written() for its own load before it calls
    // Stored().
    ForgetWrites();
    ui::ScriptedPopups quiet;
    Settings settings;
    LoadSettings(store_.get(), quiet, env_, &settings, nullptr);
    EXPECT_TRUE(Written().empty()) << "a complete store was written again";
    EXPECT_TRUE(quiet.asked().empty());
    return settings;
  }

  // A complete store holding the given set.
  void Seed(Settings settings) {
    // SaveSettings changes the Version of the set it is given, which is why the set is taken by
    // value.
    ASSERT_TRUE(SaveSettings(store_.get(), &settings));
    ForgetWrites();
  }

  // Members are destroyed in reverse order, so being declared first keeps the folder in place
  // until store_ has closed its database.
  testing::ScratchFolder scratch_;
  std::string root_;
  // env_ looks variables up through a pointer to this map, so the map has to live as long as env_
  // is used.
  std::map<std::string, std::string> vars_;
  SettingsEnvironment env_;
  std::string db_path_;
  std::unique_ptr<RegistryStore> store_;
  ui::ScriptedPopups popups_;
  MachineIdentifier machine_id_{};
};

TEST_F(SettingsTest, FirstRunWithSpanishLocaleWritesTheWholeSetOnce) {
  const Settings settings = Load();

  // DefaultSettings does not include the guess from the locale, so the languages are filled in by
  // hand here and in the tests below.
  Settings expected = DefaultSettings(env_);
  expected.AudioLang = "spa";
  expected.SubtitleLang = "spa";
  EXPECT_EQ(settings, expected);
  EXPECT_EQ(settings.TempPath, root_ + "/cache/Korvindel");
  EXPECT_EQ(settings.OutPath, root_ + "/home/Korvindel");
  EXPECT_EQ(settings.SoundPath, "/opt/korvindel/Finish.wav");
  EXPECT_EQ(settings.Version, "2.1.7");
  EXPECT_EQ(settings.FontColor, 0x00FFFFFFu);

  EXPECT_EQ(Written(), AllNames());  // one save, in table order
  EXPECT_TRUE(fs::is_directory(settings.TempPath));
  EXPECT_TRUE(fs::is_directory(settings.OutPath));
  EXPECT_TRUE(popups_.asked().empty());
  EXPECT_EQ(Stored(), settings);
}

TEST_F(SettingsTest, LanguageGuessFollowsTheLocaleVariables) {
  // LC_ALL goes before LC_MESSAGES and that before LANG, and an empty variable counts as unset.
  // The first one with a value decides alone: with LC_ALL "ast_ES" the result is "eng", although
  // LANG would have given "spa".
  const struct {
    std::map<std::string, std::string> locale;
    const char* expected;
  } cases[] = {
      {{{"LC_ALL", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}, {"LANG", "es_ES"}}, "deu"},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "fr_FR"}, {"LANG", "es_ES"}}, "fra"},
      {{{"LANG", "pt_BR.UTF-8"}}, "por"},
      {{{"LANG", "C.UTF-8"}}, "eng"},  // a locale the table does not know keeps "eng"
      {{{"LC_ALL", "ast_ES"}, {"LANG", "es_ES"}}, "eng"},
      {{}, "eng"},
  };
  for (const auto& c : cases) {
    // Languages are guessed only when the store lacks them, so each case needs a fresh store; a
    // shared one would return the first case's answer.
    testing::ScratchFolder folder;
    auto vars = c.locale;
    vars["HOME"] = folder.path() + "/home";
    // The environment keeps a pointer to vars, which therefore has to stay alive through the load
    // below.
    SettingsEnvironment env = testing::MakeEnvironment(&vars, folder.path());
    auto store = RegistryStore::Open(folder.path() + "/registry.sqlite");
    ui::ScriptedPopups popups;
    Settings settings;
    LoadSettings(store.get(), popups, env, &settings, nullptr);
    EXPECT_EQ(settings.AudioLang, c.expected);
    EXPECT_EQ(settings.SubtitleLang, c.expected);
  }
}

TEST_F(SettingsTest, PartialStoreKeepsItsValuesAndWritesTheWholeSetBackOnce) {
  const std::string temp = root_ + "/not/yet/there";
  ASSERT_TRUE(store_->WriteString(kProductKey, "TempPath", temp));
  ASSERT_TRUE(store_->WriteDword(kProductKey, "Media", 3));
  ASSERT_TRUE(store_->WriteString(kProductKey, "FontName", "Verdana"));
  ASSERT_TRUE(store_->WriteDword(kProductKey, "CRF", 18));
  ASSERT_TRUE(store_->WriteDword(kProductKey, "OpenCL", 1));
  // Drops the five seeding writes from the log, so that what remains comes from the load alone.
  ForgetWrites();

  const Settings settings = Load();

  Settings expected = DefaultSettings(env_);
  expected.TempPath = temp;
  expected.Media = 3;
  expected.FontName = "Verdana";
  expected.CRF = 18;
  expected.OpenCL = 1;
  expected.AudioLang = "spa";  // both were missing: guessed
  expected.SubtitleLang = "spa";
  EXPECT_EQ(settings, expected);
  EXPECT_EQ(Written(), AllNames());
  // A missing folder is created without a word.
  EXPECT_TRUE(fs::is_directory(temp));
  EXPECT_TRUE(popups_.asked().empty());
  EXPECT_EQ(Stored(), settings);
}

TEST_F(SettingsTest, StoredLanguagesAreNotGuessedOver) {
  ASSERT_TRUE(store_->WriteString(kProductKey, "AudioLang", "fre/fra"));
  ASSERT_TRUE(store_->WriteString(kProductKey, "SubtitleLang", "ger"));
  ForgetWrites();
  const Settings settings = Load();
  EXPECT_EQ(settings.AudioLang, "fre/fra");
  EXPECT_EQ(settings.SubtitleLang, "ger");
  EXPECT_EQ(Written(), AllNames());  // the other values were missing
}

TEST_F(SettingsTest, UnusableValuesTakeTheirDefaultsWithoutRewritingTheStore) {
  // The seeded values differ from the defaults, so a later Media of 0 or FontSize of 65 proves
  // that the default was taken. A missing value makes the load save the set, but one that is
  // present and unreadable must not.
  Settings seeded = DefaultSettings(env_);
  seeded.AudioLang = "jpn";
  seeded.Media = 4;
  seeded.FontSize = 40;
  Seed(seeded);
  const std::string long_path = root_ + "/" + std::string(300, 'p');
  ASSERT_TRUE(store_->WriteString(kProductKey, "TempPath", long_path));  // past its read size
  ASSERT_TRUE(store_->WriteString(kProductKey, "Media", "3"));           // text, not a DWORD
  const uint8_t two_bytes[2] = {1, 2};
  // A DWORD takes four bytes; this one has the right type but only two.
  ASSERT_TRUE(store_->Write(kProductKey, "FontSize", platform::RegType::Dword, two_bytes,
                            sizeof two_bytes));
  ForgetWrites();

  ::testing::internal::CaptureStderr();
  const Settings settings = Load();
  const std::string said = ::testing::internal::GetCapturedStderr();
  // Each value that could not be read is named, not replaced in silence.
  for (const char* name : {"TempPath", "Media", "FontSize"})
    EXPECT_NE(said.find(std::string("the stored setting ") + name + " cannot be read"),
              std::string::npos)
        << said;
  EXPECT_EQ(settings.TempPath, DefaultSettings(env_).TempPath);
  EXPECT_EQ(settings.Media, 0u);
  EXPECT_EQ(settings.FontSize, 65u);
  EXPECT_EQ(settings.AudioLang, "jpn");
  EXPECT_TRUE(Written().empty());
  // The larger read size of 1000 fetches the path in full, showing that the user's value is still
  // there.
  EXPECT_EQ(platform::ValueAsString(store_->Read(kProductKey, "TempPath", 1000)), long_path);
}

TEST_F(SettingsTest, FolderThatCannotBeCreatedIsReplacedByItsFailSafeFolder) {
  // Below a regular file no folder can be made, whoever runs the test.
  const std::string blocker = root_ + "/blocker";
  // The temporary stream closes at the end of the statement, so the file exists before the first
  // load.
  std::ofstream(blocker) << "x";
  const std::string bad = blocker + "/gone";
  // The member pointer lets one loop body spoil and check either folder while the other keeps its
  // usable default.
  const struct {
    std::string Settings::*folder;
    const char* label;
    std::string fail_safe;
  } cases[] = {
      {&Settings::TempPath, "TEMP", root_ + "/home/Korvindel Temp"},
      {&Settings::OutPath, "OUTPUT", root_ + "/home/Korvindel Output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Settings seeded = DefaultSettings(env_);
    seeded.*c.folder = bad;
    Seed(seeded);
    // Both cases run on the same fixture, so the first warning would otherwise be counted again in
    // the second case.
    popups_ = ui::ScriptedPopups();

    const Settings settings = Load();

    EXPECT_EQ(settings.*c.folder, c.fail_safe);
    EXPECT_TRUE(fs::is_directory(c.fail_safe));
    ASSERT_EQ(popups_.asked().size(), 1u);
    EXPECT_EQ(popups_.asked()[0].title, "Korvindel");
    EXPECT_EQ(popups_.asked()[0].text, std::string("WARNING: Configured ") + c.label + " folder '" +
                                           bad + "' not found. Resetting to failsafe value '" +
                                           c.fail_safe +
                                           "'.\n\nYou can change this in 'Options > "
                                           "Settings...' menu.");
    // Unlike an unreadable value, a replaced folder is saved back, and with it the whole set.
    EXPECT_EQ(Written(), AllNames());
    EXPECT_EQ(Stored().*c.folder, c.fail_safe);
  }
}

TEST_F(SettingsTest, BothFoldersBadGiveTwoWarningsInOrder) {
  Settings seeded = DefaultSettings(env_);
  // An empty path counts as a folder that cannot be created, and the warning shows it as ''.
  seeded.TempPath = "";
  seeded.OutPath = "/proc/korvindel-cannot-exist";
  Seed(seeded);
  const Settings settings = Load();
  // ASSERT stops the test here, because the lines below index both entries.
  ASSERT_EQ(popups_.asked().size(), 2u);
  EXPECT_NE(popups_.asked()[0].text.find("TEMP folder ''"), std::string::npos);
  EXPECT_NE(popups_.asked()[1].text.find("OUTPUT folder '/proc/korvindel-cannot-exist'"),
            std::string::npos);
  EXPECT_EQ(Stored(), settings);
}

TEST_F(SettingsTest, NoStoreRunsWithDefaults) {
  ui::ScriptedPopups popups;
  Settings settings;
  // Without a store every value is missing, so the result is the defaults plus the guessed
  // languages, just as on a first run.
  LoadSettings(nullptr, popups, env_, &settings, nullptr);
  Settings expected = DefaultSettings(env_);
  expected.AudioLang = expected.SubtitleLang = "spa";
  EXPECT_EQ(settings, expected);
  EXPECT_FALSE(SaveSettings(nullptr, &settings));
}

TEST_F(SettingsTest, SaveAlwaysWritesTheProgramVersion) {
  Settings settings = DefaultSettings(env_);
  settings.Version = "9.9";
  ASSERT_TRUE(SaveSettings(store_.get(), &settings));
  // The version is corrected in the caller's set as well as in the store.
  EXPECT_EQ(settings.Version, "2.1.7");
  EXPECT_EQ(platform::ValueAsString(store_->Read(kProductKey, "Version", 8)), "2.1.7");
}

class MachineIdentifierTest : public SettingsTest {
 protected:
  // Opening the stream truncates the file, so each call replaces the previous id.
  void WriteMachineId(const std::string& text) {
    std::ofstream(env_.machine_id_path, std::ios::binary) << text;
  }
};

bool Contains(const MachineIdentifier& id, const uint8_t* bytes, size_t size) {
  return std::search(id.begin(), id.end(), bytes, bytes + size) != id.end();
}

TEST_F(MachineIdentifierTest, IsAStableOneWayHashOfTheMachineId) {
  const std::string hex = "0123456789abcdef0123456789abcdef";
  WriteMachineId(hex + "\n");
  const MachineIdentifier id = ReadMachineIdentifier(env_);

  // Pinned: the update server tells installations apart by it, across versions.
  const MachineIdentifier pinned = {0,    0,    0,    0,    0xd8, 0xbe, 0xe1, 0x6a, 0x88, 0xb3,
                                    0x3c, 0xbc, 0x08, 0xe8, 0x48, 0x22, 0x66, 0x1d, 0xdf, 0x46};
  EXPECT_EQ(id, pinned);
  EXPECT_EQ(ReadMachineIdentifier(env_), id);
  // Loading must hand out the same identifier as reading it directly.
  Load();
  EXPECT_EQ(machine_id_, id);

  // No four consecutive bytes of the raw id, as bytes or as its text, show up.
  const uint8_t raw[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                           0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  // Slides a four-byte window over the id, with starts 0 to 12 for the 16 raw bytes and 0 to 28
  // for the 32 hex digits.
  for (size_t i = 0; i + 4 <= sizeof raw; ++i) EXPECT_FALSE(Contains(id, raw + i, 4));
  for (size_t i = 0; i + 4 <= hex.size(); ++i)
    EXPECT_FALSE(Contains(id, reinterpret_cast<const uint8_t*>(hex.data()) + i, 4));

  // Only the last digit differs, f becoming e, so the end of the id must count too.
  WriteMachineId("0123456789abcdef0123456789abcdee\n");
  EXPECT_NE(ReadMachineIdentifier(env_), id);
}

TEST_F(MachineIdentifierTest, FallsBackToTheFileSystemIdOfTheCurrentFolder) {
  struct statvfs info {};
  ASSERT_EQ(statvfs(".", &info), 0);
  MachineIdentifier expected{};
  // The low 32 bits of the file system id go into the last four bytes, lowest byte first, and the
  // other 16 stay zero. An id of 0x11223344 would end in 44 33 22 11.
  for (size_t i = 0; i < 4; ++i)
    expected[16 + i] = static_cast<uint8_t>(static_cast<uint64_t>(info.f_fsid) >> (8 * i));

  // Each of these must lead to the fallback: no file, an empty one, a word instead of an id, 32
  // characters of which the last is no hex digit, and an id of all zeros.
  for (const char* content :
       {static_cast<const char*>(nullptr), "", "uninitialized\n",
        "0123456789abcdef0123456789abcdeZ\n", "00000000000000000000000000000000\n"}) {
    SCOPED_TRACE(content ? content : "(no file)");
    // Removes the file of the previous case, which the null case depends on; removing a file that
    // does not exist is no error.
    fs::remove(env_.machine_id_path);
    if (content != nullptr) WriteMachineId(content);
    EXPECT_EQ(ReadMachineIdentifier(env_), expected);
  }
}

}  // namespace
}  // namespace korvindel::config
