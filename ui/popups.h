// The pop-up service: information boxes, yes/no confirmations and two-button choices. Core code
// asks through this interface; the Qt front end shows real message boxes, korvindel-cli and the
// tests answer from a script.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace korvindel::ui {

class Popups {
 public:
  virtual ~Popups() = default;
  // An information box with one OK button.
  virtual void Message(std::string_view title, std::string_view text) = 0;
  // A yes/no confirmation; true for yes.
  virtual bool Confirm(std::string_view title, std::string_view text) = 0;
  // A box with two buttons; returns 1 or 2 for the button pressed.
  virtual int Choose(std::string_view title, std::string_view text, std::string_view button1,
                     std::string_view button2) = 0;
};

// One pop-up as it was asked, for tests and logs.
struct PopupRecord {
  enum class Kind { Message, Confirm, Choose };
  Kind kind = Kind::Message;
  std::string title;
  std::string text;
};

// Answers pop-ups from a list given in advance ("yes", "no", "1", "2"), in order. Confirmations
// that have no answer left count as "no", two-button choices as the first button. Every pop-up
// is kept in asked(), and when echo is on printed as "[TITLE] text" on standard error.
class ScriptedPopups : public Popups {
 public:
  enum class Echo { Off, ToStderr };
  explicit ScriptedPopups(std::vector<std::string> answers = {}, Echo echo = Echo::Off);

  void Message(std::string_view title, std::string_view text) override;
  bool Confirm(std::string_view title, std::string_view text) override;
  int Choose(std::string_view title, std::string_view text, std::string_view button1,
             std::string_view button2) override;

  const std::vector<PopupRecord>& asked() const { return asked_; }

 private:
  void Record(PopupRecord::Kind kind, std::string_view title, std::string_view text);
  std::string NextAnswer();

  std::deque<std::string> answers_;
  Echo echo_;
  std::vector<PopupRecord> asked_;
};

}  // namespace korvindel::ui
