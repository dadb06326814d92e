#include "ui/popups.h"

#include <cstdio>

namespace korvindel::ui {

ScriptedPopups::ScriptedPopups(std::vector<std::string> answers, Echo echo)
    : answers_(answers.begin(), answers.end()), echo_(echo) {}

void ScriptedPopups::Record(PopupRecord::Kind kind, std::string_view title,
                            std::string_view text) {
  asked_.push_back({kind, std::string(title), std::string(text)});
  if (echo_ == Echo::ToStderr) {
    std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(title.size()), title.data(),
                 static_cast<int>(text.size()), text.data());
  }
}

std::string ScriptedPopups::NextAnswer() {
  if (answers_.empty()) return {};
  std::string answer = answers_.front();
  answers_.pop_front();
  return answer;
}

void ScriptedPopups::Message(std::string_view title, std::string_view text) {
  Record(PopupRecord::Kind::Message, title, text);
}

bool ScriptedPopups::Confirm(std::string_view title, std::string_view text) {
  Record(PopupRecord::Kind::Confirm, title, text);
  const std::string answer = NextAnswer();
  return answer == "yes" || answer == "y" || answer == "1";
}

int ScriptedPopups::Choose(std::string_view title, std::string_view text, std::string_view,
                           std::string_view) {
  Record(PopupRecord::Kind::Choose, title, text);
  return NextAnswer() == "2" ? 2 : 1;
}

}  // namespace korvindel::ui
