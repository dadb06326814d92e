// The pop-up service: information boxes, yes/no confirmations, two-button choices and the
// dialogs. Core code asks through platform::UserQuestions; the Qt front end shows real message
// boxes, korvindel-cli and the tests answer from a script.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user_questions.h"

namespace korvindel::ui {

// A subtitle font as the font dialog edits it. color is a Windows colour reference: lowest
// byte red, then green, then blue.
struct FontChoice {
  std::string face;
  int size_points = 0;
  std::uint32_t color = 0;
};

// One entry of a pop-up menu as it is offered.
struct MenuChoice {
  int id = 0;
  std::string text;
  bool dimmed = false;
};

// The core's questions (Message, Confirm, Choose) plus the dialogs only panels ask for.
class Popups : public platform::UserQuestions {
 public:
  // The folder browser; the chosen folder, or nothing when cancelled.
  virtual std::optional<std::string> SelectFolder(std::string_view title, std::string_view start);
  // The open-file dialog for an existing file matching pattern (e.g. "*.wav").
  virtual std::optional<std::string> SelectFile(std::string_view title, std::string_view filter,
                                                std::string_view pattern, std::string_view start);
  // The font dialog with colour.
  virtual std::optional<FontChoice> SelectFont(const FontChoice& initial);
  // A pop-up menu; the id of the chosen item, 0 for none.
  virtual int ChooseMenuItem(const std::vector<MenuChoice>& items);
  // A longer text in a window of its own (a tool's report); by default an information box.
  virtual void ShowText(std::string_view title, std::string_view text) { Message(title, text); }
};

// One pop-up as it was asked, for tests and logs.
struct PopupRecord {
  enum class Kind { Message, Confirm, Choose, Folder, File, Font, Menu };
  Kind kind = Kind::Message;
  std::string title;
  std::string text;
};

// Answers pop-ups from a list given in advance ("yes", "no", "1", "2"), in order. Confirmations
// that have no answer left count as "no", two-button choices as the first button. Dialogs take
// the next answer as their result: a path for the folder and file dialogs, "FACE,SIZE,0xCOLOR"
// for the font dialog, an item id for a pop-up menu; an empty answer, "cancel", or no answer
// left cancels them. Every pop-up is kept in asked(), and when echo is on printed as
// "[TITLE] text" on standard error.
class ScriptedPopups : public Popups {
 public:
  enum class Echo { Off, ToStderr };
  explicit ScriptedPopups(std::vector<std::string> answers = {}, Echo echo = Echo::Off);

  void Message(std::string_view title, std::string_view text) override;
  bool Confirm(std::string_view title, std::string_view text) override;
  int Choose(std::string_view title, std::string_view text, std::string_view button1,
             std::string_view button2) override;
  std::optional<std::string> SelectFolder(std::string_view title, std::string_view start) override;
  std::optional<std::string> SelectFile(std::string_view title, std::string_view filter,
                                        std::string_view pattern, std::string_view start) override;
  std::optional<FontChoice> SelectFont(const FontChoice& initial) override;
  int ChooseMenuItem(const std::vector<MenuChoice>& items) override;

  void AddAnswer(std::string answer) { answers_.push_back(std::move(answer)); }
  const std::vector<PopupRecord>& asked() const { return asked_; }

 private:
  void Record(PopupRecord::Kind kind, std::string_view title, std::string_view text);
  std::string NextAnswer();

  std::deque<std::string> answers_;
  Echo echo_;
  std::vector<PopupRecord> asked_;
};

}  // namespace korvindel::ui
