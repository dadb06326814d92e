// The pop-up service shown as Qt message boxes and the platform's file, folder, font and
// colour dialogs.
#pragma once

#include <functional>

#include "ui/popups.h"

class QWidget;

namespace korvindel::ui::qt {

class QtPopups : public Popups {
 public:
  // owner() gives the window pop-ups are centred on (may return null).
  explicit QtPopups(std::function<QWidget*()> owner);

  void Message(std::string_view title, std::string_view text) override;
  bool Confirm(std::string_view title, std::string_view text) override;
  int Choose(std::string_view title, std::string_view text, std::string_view button1,
             std::string_view button2) override;
  std::optional<std::string> SelectFolder(std::string_view title, std::string_view start) override;
  std::optional<std::string> SelectFile(std::string_view title, std::string_view filter,
                                        std::string_view pattern, std::string_view start) override;
  std::optional<FontChoice> SelectFont(const FontChoice& initial) override;
  int ChooseMenuItem(const std::vector<MenuChoice>& items) override;
  void ShowText(std::string_view title, std::string_view text) override;

 private:
  std::function<QWidget*()> owner_;
};

}  // namespace korvindel::ui::qt
