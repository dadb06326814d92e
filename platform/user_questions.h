// The message boxes and questions put to the user (refused jobs, confirmations, folder
// repairs), as the platform offers them. The core asks only through this interface; each front
// end answers in its own way: the window with message boxes, korvindel-cli from its --answer
// list.
#pragma once

#include <string_view>

namespace korvindel::platform {

class UserQuestions {
 public:
  virtual ~UserQuestions() = default;
  // An information box with one OK button.
  virtual void Message(std::string_view title, std::string_view text) = 0;
  // A yes/no confirmation; true for yes.
  virtual bool Confirm(std::string_view title, std::string_view text) = 0;
  // A box with two buttons; returns 1 or 2 for the button pressed.
  virtual int Choose(std::string_view title, std::string_view text, std::string_view button1,
                     std::string_view button2) = 0;
};

}  // namespace korvindel::platform
