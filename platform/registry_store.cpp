#include "platform/registry_store.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/user_paths.h"

namespace korvindel::platform {
namespace {

constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS registry_values("
    "key TEXT NOT NULL, name TEXT NOT NULL, type INTEGER NOT NULL, data BLOB, "
    "PRIMARY KEY(key, name))";

// A statement that finalizes itself.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }
  void BindText(int index, std::string_view text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// True when the file is a database SQLite can read and whose pages are sound. The full check:
// quick_check passes damage that leaves a row missing from the key index, after which writes
// would go on into a damaged file. The store holds a few hundred rows, so it costs nothing.
bool IsSound(sqlite3* db) {
  Statement check(db, "PRAGMA integrity_check(1)");
  if (!check || sqlite3_step(check.get()) != SQLITE_ROW) return false;
  const auto* answer = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
  return answer != nullptr && std::strcmp(answer, "ok") == 0;
}

sqlite3* OpenConnection(const std::string& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return db;
}

bool Prepare(sqlite3* db) {
  // WAL keeps readers and a second process off each other and makes every commit atomic.
  if (!IsSound(db)) return false;
  if (sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK)
    return false;
  sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  return sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// An existing store that this process may read but not change (the file or its folder is
// write-protected): opening it normally would fail and take it for damaged.
bool WriteProtected(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::exists(path, ec)) return false;
  const std::string folder = fs::path(path).parent_path().string();
  return ::access(path.c_str(), W_OK) != 0 ||
         ::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0;
}

// A "file:" address for the path, every byte that has a meaning there escaped.
std::string FileUri(const std::string& path) {
  std::string uri = "file:";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
      uri.push_back(static_cast<char>(c));
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri;
}

// Opens a write-protected store for reading only. "immutable" because without write access
// SQLite cannot set up the shared memory a WAL database needs for reading.
sqlite3* OpenReadOnly(const std::string& path) {
  sqlite3* db = nullptr;
  const std::string uri = FileUri(path) + "?immutable=1";
  if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
          SQLITE_OK ||
      !IsSound(db)) {
    sqlite3_close(db);
    return nullptr;
  }
  // A table that is not there reads as an empty store rather than failing every read.
  Statement probe(db, "SELECT type, data FROM registry_values LIMIT 1");
  if (!probe) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

// What the damaged copy still seems to hold, so the user knows what the fresh start cost:
// " (the copy held N queued jobs and M settings)", or nothing when it cannot be read at all.
std::string WhatWasLost(const std::string& copy) {
  sqlite3* db = nullptr;
  std::string said;
  const std::string uri = FileUri(copy) + "?immutable=1";
  if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) ==
      SQLITE_OK) {
    Statement count(db,
                    "SELECT count(*) FILTER (WHERE name LIKE 'Job\\_%' ESCAPE '\\'), "
                    "count(*) FILTER (WHERE name NOT LIKE 'Job\\_%' ESCAPE '\\' AND name <> '') "
                    "FROM registry_values");
    if (count && sqlite3_step(count.get()) == SQLITE_ROW) {
      said = " (the copy held " + std::to_string(sqlite3_column_int(count.get(), 0)) +
             " queued jobs and " + std::to_string(sqlite3_column_int(count.get(), 1)) +
             " settings)";
    }
  }
  sqlite3_close(db);
  return said;
}

// Moves a damaged store and its journal files aside under a name that no earlier copy uses.
std::string KeepDamagedCopy(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (int n = 1; n < 1000; ++n) {
    std::string copy = path + ".damaged-" + std::to_string(n);
    if (fs::exists(copy, ec)) continue;
    fs::rename(path, copy, ec);
    if (ec) return {};
    for (const char* suffix : {"-wal", "-shm"}) {
      if (fs::exists(path + suffix, ec)) fs::rename(path + suffix, copy + suffix, ec);
    }
    return copy;
  }
  return {};
}

}  // namespace

std::string RegistryStore::DefaultPath() {
  return ConfigHome() + "/korvindel/registry.sqlite";
}

std::unique_ptr<RegistryStore> RegistryStore::OpenDefault() {
  return Open(DefaultPath());
}

std::unique_ptr<RegistryStore> RegistryStore::Open(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);

  if (WriteProtected(path)) {
    if (sqlite3* db = OpenReadOnly(path)) {
      std::fprintf(stderr,
                   "korvindel: the settings store %s cannot be written; its settings and jobs "
                   "are used, but changes cannot be saved\n",
                   path.c_str());
      return std::unique_ptr<RegistryStore>(new RegistryStore(db, path));
    }
  }
  sqlite3* db = OpenConnection(path);
  if (db != nullptr && Prepare(db))
    return std::unique_ptr<RegistryStore>(new RegistryStore(db, path));
  if (db != nullptr) sqlite3_close(db);

  if (!std::filesystem::exists(path, ec)) {
    std::fprintf(stderr, "korvindel: cannot open the settings store %s\n", path.c_str());
    return nullptr;
  }
  // The file is there but unreadable or damaged: keep it for the user, start afresh.
  std::string copy = KeepDamagedCopy(path);
  if (copy.empty()) {
    std::fprintf(stderr,
                 "korvindel: the settings store %s is damaged and cannot be moved aside; "
                 "running with defaults\n",
                 path.c_str());
    return nullptr;
  }
  std::fprintf(stderr,
               "korvindel: the settings store %s is damaged; a copy is kept as %s and the "
               "program starts with default settings and an empty queue%s\n",
               path.c_str(), copy.c_str(), WhatWasLost(copy).c_str());
  db = OpenConnection(path);
  if (db != nullptr && Prepare(db))
    return std::unique_ptr<RegistryStore>(new RegistryStore(db, path));
  if (db != nullptr) sqlite3_close(db);
  return nullptr;
}

RegistryStore::RegistryStore(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}

RegistryStore::~RegistryStore() {
  sqlite3_close(db_);
}

bool RegistryStore::Exec(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool RegistryStore::KeyExists(std::string_view key) {
  Statement stmt(db_, "SELECT 1 FROM registry_values WHERE key = ?1 LIMIT 1");
  if (!stmt) return false;
  stmt.BindText(1, key);
  return sqlite3_step(stmt.get()) == SQLITE_ROW;
}

bool RegistryStore::CreateKey(std::string_view key) {
  if (KeyExists(key)) return true;
  // An empty key is held by its unnamed default value with no data, as in the registry.
  Statement stmt(db_,
                 "INSERT OR IGNORE INTO registry_values(key, name, type, data) "
                 "VALUES(?1, '', 0, x'')");
  if (!stmt) return false;
  stmt.BindText(1, key);
  return sqlite3_step(stmt.get()) == SQLITE_DONE;
}

ReadResult RegistryStore::Read(std::string_view key, std::string_view name, size_t max_size) {
  ReadResult result;
  Statement stmt(db_, "SELECT type, data FROM registry_values WHERE key = ?1 AND name = ?2");
  if (!stmt) return result;
  stmt.BindText(1, key);
  stmt.BindText(2, name);
  if (sqlite3_step(stmt.get()) != SQLITE_ROW) return result;
  result.type = static_cast<RegType>(sqlite3_column_int(stmt.get(), 0));
  const void* blob = sqlite3_column_blob(stmt.get(), 1);
  const size_t size = static_cast<size_t>(sqlite3_column_bytes(stmt.get(), 1));
  if (size > max_size) {
    result.status = ReadStatus::TooLong;
    return result;
  }
  result.status = ReadStatus::Ok;
  if (size > 0) {
    const auto* bytes = static_cast<const uint8_t*>(blob);
    result.data.assign(bytes, bytes + size);
  }
  return result;
}

bool RegistryStore::Write(std::string_view key, std::string_view name, RegType type,
                          const void* data, size_t size) {
  Statement stmt(db_,
                 "INSERT OR REPLACE INTO registry_values(key, name, type, data) "
                 "VALUES(?1, ?2, ?3, ?4)");
  if (!stmt) return false;
  stmt.BindText(1, key);
  stmt.BindText(2, name);
  sqlite3_bind_int(stmt.get(), 3, static_cast<int>(type));
  sqlite3_bind_blob(stmt.get(), 4, size > 0 ? data : "", static_cast<int>(size), SQLITE_TRANSIENT);
  return sqlite3_step(stmt.get()) == SQLITE_DONE;
}

bool RegistryStore::Delete(std::string_view key, std::string_view name) {
  Statement stmt(db_, "DELETE FROM registry_values WHERE key = ?1 AND name = ?2");
  if (!stmt) return false;
  stmt.BindText(1, key);
  stmt.BindText(2, name);
  return sqlite3_step(stmt.get()) == SQLITE_DONE;
}

bool RegistryStore::WriteString(std::string_view key, std::string_view name,
                                std::string_view text) {
  std::string with_zero(text);
  with_zero.push_back('\0');
  return Write(key, name, RegType::String, with_zero.data(), with_zero.size());
}

bool RegistryStore::WriteDword(std::string_view key, std::string_view name, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return Write(key, name, RegType::Dword, bytes, sizeof bytes);
}

RegistryStore::Transaction::Transaction(RegistryStore& store) : store_(store) {
  // A transaction inside another one joins it: the outer one decides.
  if (store_.transaction_depth_ > 0) {
    nested_ = true;
    return;
  }
  // IMMEDIATE takes the write lock at once, so a second process waits (busy timeout) instead
  // of failing half-way through.
  open_ = store_.Exec("BEGIN IMMEDIATE");
  if (open_) store_.transaction_depth_ = 1;
}

RegistryStore::Transaction::~Transaction() {
  if (!open_) return;
  store_.Exec("ROLLBACK");
  store_.transaction_depth_ = 0;
}

bool RegistryStore::Transaction::Commit() {
  if (nested_) return true;
  if (!open_) return false;
  open_ = false;
  store_.transaction_depth_ = 0;
  if (store_.Exec("COMMIT")) return true;
  store_.Exec("ROLLBACK");
  return false;
}

std::string ValueAsString(const ReadResult& result) {
  if (result.status != ReadStatus::Ok) return {};
  const auto* begin = reinterpret_cast<const char*>(result.data.data());
  size_t length = 0;
  while (length < result.data.size() && begin[length] != '\0') ++length;
  return std::string(begin, length);
}

bool ValueAsDword(const ReadResult& result, uint32_t* value) {
  if (result.status != ReadStatus::Ok || result.data.size() != 4) return false;
  const auto& d = result.data;
  *value = static_cast<uint32_t>(d[0]) | static_cast<uint32_t>(d[1]) << 8 |
           static_cast<uint32_t>(d[2]) << 16 | static_cast<uint32_t>(d[3]) << 24;
  return true;
}

}  // namespace korvindel::platform
