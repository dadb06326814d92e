// A scratch folder with its own store and a settings environment pointing into it.
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korvindel/config/settings.h"
#include "platform/registry_store.h"

namespace korvindel::config::testing {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "korvindel-settings-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Variables are looked up in vars; the machine id file and program folder are fixed.
inline SettingsEnvironment MakeEnvironment(const std::map<std::string, std::string>* vars,
                                           const std::string& root) {
  SettingsEnvironment env;
  env.getenv = [vars](std::string_view name) -> std::optional<std::string> {
    auto found = vars->find(std::string(name));
    if (found == vars->end()) return std::nullopt;
    return found->second;
  };
  env.machine_id_path = root + "/machine-id";
  env.program_dir = "/opt/korvindel";
  return env;
}

// Runs SQL on its own connection to the store file, returning the first column of each row.
inline std::vector<std::string> QueryColumn(const std::string& db_path, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return rows;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* stmt = nullptr;
  const char* tail = sql.c_str();
  while (tail != nullptr && *tail != '\0') {
    if (sqlite3_prepare_v2(db, tail, -1, &stmt, &tail) != SQLITE_OK) break;
    if (stmt == nullptr) break;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      rows.emplace_back(text ? text : "");
    }
    sqlite3_finalize(stmt);
    stmt = nullptr;
  }
  sqlite3_close(db);
  return rows;
}

}  // namespace korvindel::config::testing
