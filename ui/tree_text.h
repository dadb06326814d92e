// A list or tree control as printable lines: each item's label, indented by two blanks per
// level below the top. korvindel-cli prints the queue view this way.
#pragma once

#include <string>
#include <vector>

#include "ui/toolkit.h"

namespace korvindel::ui {

std::vector<std::string> TreeLines(const Toolkit& toolkit, int panel, int control);

}  // namespace korvindel::ui
