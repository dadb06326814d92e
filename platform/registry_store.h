// The per-user store: a registry-like table of named, typed values below text keys, kept in
// one SQLite file. Every write is its own transaction unless the caller groups writes in a
// Transaction, so a crash leaves each value either old or new, never torn.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace korvindel::platform {

// Value types carry the numbers the Windows registry uses, so the stored rows keep that meaning.
enum class RegType : int32_t {
  None = 0,
  String = 1,  // text stored with its terminating zero
  Binary = 3,
  Dword = 4,  // 4 little-endian bytes
};

enum class ReadStatus { Ok, Missing, TooLong };

struct ReadResult {
  ReadStatus status = ReadStatus::Missing;
  RegType type = RegType::None;
  std::vector<uint8_t> data;  // empty unless status is Ok
};

// The key all of the program's values live under.
inline constexpr std::string_view kProductKey = "HKEY_CURRENT_USER\\Software\\Korvindel";

class RegistryStore {
 public:
  enum class OpenMode { Normal, ReadOnly };

  // Opens (creating if needed) the store file. A file that is not a sound SQLite database is
  // reported on standard error, kept beside the original under a ".damaged" name, and replaced
  // by a fresh, empty store. Returns nullptr only when no store can be had at all (for
  // example a folder that cannot be created); callers then run with defaults.
  static std::unique_ptr<RegistryStore> Open(const std::string& path);
  // Opens the store at DefaultPath().
  static std::unique_ptr<RegistryStore> OpenDefault();
  // $XDG_CONFIG_HOME/korvindel/registry.sqlite, or ~/.config/korvindel/registry.sqlite.
  static std::string DefaultPath();

  ~RegistryStore();
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  // A key exists once anything has been written below it or it has been created.
  bool KeyExists(std::string_view key);
  bool CreateKey(std::string_view key);

  // Reads a value offering a buffer of max_size bytes, as a registry read does: a value
  // larger than that reports TooLong.
  ReadResult Read(std::string_view key, std::string_view name, size_t max_size);
  bool Write(std::string_view key, std::string_view name, RegType type, const void* data,
             size_t size);
  // Deleting a missing value is no error.
  bool Delete(std::string_view key, std::string_view name);

  // Convenience forms of the typed values.
  bool WriteString(std::string_view key, std::string_view name, std::string_view text);
  bool WriteDword(std::string_view key, std::string_view name, uint32_t value);

  // Groups writes into one transaction; rolled back unless Commit() is called.
  class Transaction {
   public:
    explicit Transaction(RegistryStore& store);
    ~Transaction();
    bool Commit();
    // False when the transaction could not be begun (for example the store stayed busy);
    // callers that must write all or nothing stop there.
    bool active() const { return open_ || nested_; }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

   private:
    RegistryStore& store_;
    bool open_ = false;
    bool nested_ = false;
  };

  const std::string& path() const { return path_; }

 private:
  RegistryStore(sqlite3* db, std::string path);
  bool Exec(const char* sql);

  sqlite3* db_ = nullptr;
  std::string path_;
  int transaction_depth_ = 0;
};

// Helpers for the typed forms of a read.
// A text value up to its first zero (or whole, when it has none).
std::string ValueAsString(const ReadResult& result);
// A DWORD value; false when the value is not four bytes long.
bool ValueAsDword(const ReadResult& result, uint32_t* value);

}  // namespace korvindel::platform
