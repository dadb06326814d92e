#include "ui/tree_text.h"

namespace korvindel::ui {

std::vector<std::string> TreeLines(const Toolkit& toolkit, int panel, int control) {
  std::vector<std::string> lines;
  const int count = toolkit.ItemCount(panel, control);
  std::vector<int> depth(static_cast<size_t>(count), 0);
  for (int i = 0; i < count; ++i) {
    const int parent = toolkit.ItemParent(panel, control, i);
    // Parents always come before their children, so their depth is already known.
    if (parent >= 0 && parent < i)
      depth[static_cast<size_t>(i)] = depth[static_cast<size_t>(parent)] + 1;
    lines.push_back(std::string(static_cast<size_t>(depth[static_cast<size_t>(i)]) * 2, ' ') +
                    toolkit.ItemLabel(panel, control, i));
  }
  return lines;
}

}  // namespace korvindel::ui
