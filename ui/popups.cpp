/*
 * Answers the program's dialogs either with "nothing selected" or from a prepared list of replies.
 * The Popups functions here decline every request, while ScriptedPopups records each question and
 * then takes the next reply from the front of a queue. Replies are matched to questions purely by
 * order, so one question more or less shifts all later answers. Message() records but uses up no
 * reply.
 */
#include "ui/popups.h"

#include <cstdio>
#include <cstdlib>

namespace korvindel::ui {

std::optional<std::string> Popups::SelectFolder(std::string_view, std::string_view) {
  return std::nullopt;
}

std::optional<std::string> Popups::SelectFile(std::string_view, std::string_view, std::string_view,
                                              std::string_view) {
  return std::nullopt;
}

std::optional<FontChoice> Popups::SelectFont(const FontChoice&) {
  return std::nullopt;
}

int Popups::ChooseMenuItem(const std::vector<MenuChoice>&) {
  return 0;
}

ScriptedPopups::ScriptedPopups(std::vector<std::string> answers, Echo echo)
    : answers_(answers.begin(), answers.end()), echo_(echo) {}

void ScriptedPopups::Record(PopupRecord::Kind kind, std::string_view title, std::string_view text) {
  asked_.push_back({kind, std::string(title), std::string(text)});
  // A string_view need not end in a null character, so the lengths are passed as precisions.
  if (echo_ == Echo::ToStderr) {
    std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(title.size()), title.data(),
                 static_cast<int>(text.size()), text.data());
  }
}

std::string ScriptedPopups::NextAnswer() {
  // Once the script runs out, questions get an empty reply: Confirm() returns false, Choose()
  // returns 1 and the selections return nothing.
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
  // The match is exact and case-sensitive, so "Yes" counts as no.
  return answer == "yes" || answer == "y" || answer == "1";
}

int ScriptedPopups::Choose(std::string_view title, std::string_view text, std::string_view,
                           std::string_view) {
  Record(PopupRecord::Kind::Choose, title, text);
  return NextAnswer() == "2" ? 2 : 1;
}

std::optional<std::string> ScriptedPopups::SelectFolder(std::string_view title, std::string_view) {
  Record(PopupRecord::Kind::Folder, title, "");
  std::string answer = NextAnswer();
  if (answer.empty() || answer == "cancel") return std::nullopt;
  return answer;
}

std::optional<std::string> ScriptedPopups::SelectFile(std::string_view title, std::string_view,
                                                      std::string_view, std::string_view) {
  Record(PopupRecord::Kind::File, title, "");
  std::string answer = NextAnswer();
  if (answer.empty() || answer == "cancel") return std::nullopt;
  return answer;
}

std::optional<FontChoice> ScriptedPopups::SelectFont(const FontChoice& initial) {
  Record(PopupRecord::Kind::Font, "Font", initial.face);
  const std::string answer = NextAnswer();
  if (answer.empty() || answer == "cancel") return std::nullopt;
  // "FACE,SIZE,0xCOLOR"; the face may hold blanks but no comma.
  const auto first = answer.find(',');
  // Without a first comma this is npos too, so the one test below covers both missing commas.
  const auto second = first == std::string::npos ? first : answer.find(',', first + 1);
  if (second == std::string::npos) return std::nullopt;
  FontChoice choice;
  choice.face = answer.substr(0, first);
  // For "Sans,12,0xFF" the commas are at 4 and 7, so this reads two characters from 5, giving 12.
  // Text that is not a number gives 0.
  choice.size_points = std::atoi(answer.substr(first + 1, second - first - 1).c_str());
  choice.color = static_cast<std::uint32_t>(std::strtoul(answer.c_str() + second + 1, nullptr, 16));
  return choice;
}

int ScriptedPopups::ChooseMenuItem(const std::vector<MenuChoice>& items) {
  Record(PopupRecord::Kind::Menu, "Menu", "");
  const std::string answer = NextAnswer();
  // A reply that is not a number becomes 0, the same value as no choice.
  const int id = std::atoi(answer.c_str());
  for (const MenuChoice& item : items) {
    // A dimmed item cannot be chosen, even when the script names its id.
    if (item.id == id && !item.dimmed) return id;
  }
  return 0;
}

}  // namespace korvindel::ui
