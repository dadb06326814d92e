// The layers include downward only: a file may include its own layer and the layers below it,
// never one above. Read from the #include lines of the sources, so a new upward include fails
// here (with the file and the line) before it can grow into a cycle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each layer folder and the folders its files may include besides their own. The toolkit's
// model (ui) is below the shell but beside the core: the core never sees it, and it sees only
// the platform (whose UserQuestions its pop-ups implement).
const std::map<std::string, std::vector<std::string>>& Allowed() {
  static const std::map<std::string, std::vector<std::string>> allowed = {
      {"platform", {}},
      {"korvindel/config", {"platform"}},
      {"korvindel/lookup", {"platform", "korvindel/config"}},
      {"korvindel/source", {"platform", "korvindel/config", "korvindel/lookup"}},
      {"korvindel/planning",
       {"platform", "korvindel/config", "korvindel/lookup", "korvindel/source"}},
      {"korvindel/job",
       {"platform", "korvindel/config", "korvindel/lookup", "korvindel/source",
        "korvindel/planning"}},
      {"korvindel/scanner",
       {"platform", "korvindel/config", "korvindel/lookup", "korvindel/source",
        "korvindel/planning", "korvindel/job"}},
      {"korvindel/session",
       {"platform", "korvindel/config", "korvindel/lookup", "korvindel/source",
        "korvindel/planning", "korvindel/job", "korvindel/scanner"}},
      {"ui", {"platform"}},
      {"korvindel/shell",
       {"platform", "korvindel/config", "korvindel/lookup", "korvindel/source",
        "korvindel/planning", "korvindel/job", "korvindel/scanner", "korvindel/session", "ui"}},
      {"ui/qt", {"ui", "platform"}},
      // The command line is a front end over the session: it never drives panels, and of the
      // toolkit it uses only the scripted answers to the pop-ups.
      {"cli",
       {"platform", "korvindel/config", "korvindel/lookup", "korvindel/source",
        "korvindel/planning", "korvindel/job", "korvindel/scanner", "korvindel/session",
        "ui/popups.h"}},
  };
  return allowed;
}

// The layer folder a repository path belongs to (the longest match), or "".
std::string LayerOf(const std::string& path) {
  std::string best;
  for (const auto& [layer, _] : Allowed()) {
    if ((path == layer || path.rfind(layer + "/", 0) == 0) && layer.size() > best.size())
      best = layer;
  }
  return best;
}

struct Include {
  std::string file;
  int line = 0;
  std::string target;
};

std::vector<Include> ProjectIncludes() {
  const fs::path root(KORVINDEL_SOURCE_DIR);
  const std::regex quoted(R"(^\s*#\s*include\s*"([^"]+)\")");
  const std::regex angled(R"(^\s*#\s*include\s*<(Q[A-Za-z]+|qt[^>]*)>)");
  std::vector<Include> found;
  for (const char* top : {"platform", "korvindel", "ui", "cli"}) {
    if (!fs::exists(root / top)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      const std::string rel = fs::relative(entry.path(), root).string();
      std::ifstream in(entry.path());
      std::string text;
      for (int n = 1; std::getline(in, text); ++n) {
        std::smatch m;
        if (std::regex_search(text, m, quoted)) found.push_back({rel, n, m[1]});
        // A Qt header counts as the Qt front end's own.
        if (std::regex_search(text, m, angled))
          found.push_back({rel, n, "ui/qt/<" + m[1].str() + ">"});
      }
    }
  }
  return found;
}

bool Permitted(const std::string& from_layer, const std::string& target) {
  const std::string to_layer = LayerOf(target);
  if (to_layer.empty() || to_layer == from_layer) return true;  // system or tools headers
  // An entry names a whole layer, or one file of a layer that is otherwise off limits.
  for (const std::string& allowed : Allowed().at(from_layer)) {
    if (to_layer == allowed || target == allowed) return true;
  }
  return false;
}

TEST(IncludeDirection, NoLayerIncludesOneAboveIt) {
  const std::vector<Include> includes = ProjectIncludes();
  ASSERT_GT(includes.size(), 100u) << "the sources were not found";
  for (const Include& inc : includes) {
    const std::string layer = LayerOf(inc.file);
    if (layer.empty()) continue;
    EXPECT_TRUE(Permitted(layer, inc.target))
        << inc.file << ":" << inc.line << " (" << layer << ") includes " << inc.target;
  }
}

// The rule itself, on cases that must pass and fail.
TEST(IncludeDirection, RuleKnowsUpFromDown) {
  struct Case {
    const char* from;
    const char* target;
    bool ok;
  } cases[] = {
      {"korvindel/job", "korvindel/source/source_info.h", true},
      {"korvindel/job", "korvindel/shell/app.h", false},
      {"korvindel/scanner", "korvindel/session/session.h", false},
      {"korvindel/session", "korvindel/scanner/packet_counter.h", true},
      {"korvindel/job", "ui/toolkit.h", false},
      {"korvindel/planning", "korvindel/job/job_record.h", false},
      {"korvindel/config", "korvindel/source/language.h", false},
      {"korvindel/shell", "ui/toolkit.h", true},
      {"korvindel/shell", "ui/qt/qt_popups.h", false},
      {"ui", "korvindel/job/job_queue.h", false},
      {"ui/qt", "ui/qt/<QWidget>", true},
      {"korvindel/session", "ui/qt/<QWidget>", false},
      {"cli", "ui/toolkit.h", false},
      {"cli", "korvindel/shell/app.h", false},
      {"cli", "ui/popups.h", true},
      {"cli", "korvindel/session/session.h", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Permitted(c.from, c.target), c.ok) << c.from << " -> " << c.target;
}

}  // namespace
