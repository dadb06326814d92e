// The queue view's texts for one job: the top-level line and its detail lines, built from the
// record alone. The tree widget, the CLI and the tests all print these same texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korvindel/job/job_record.h"

namespace korvindel::job {

// The label colour of a job's line; the detail lines always use the default colour.
enum class LineColour { Default, Green, Red };

// 0xRRGGBB of a colour; Default has none and answers 0 (callers keep the widget's own colour).
constexpr uint32_t ColourRgb(LineColour colour) {
  switch (colour) {
    case LineColour::Green:
      return 0x008000;
    case LineColour::Red:
      return 0xFF0000;
    case LineColour::Default:
      break;
  }
  return 0;
}

struct QueueViewItem {
  int slot = -1;  // every line of the item carries it, so selecting any line selects the job
  std::string topLine;
  LineColour colour = LineColour::Default;
  std::vector<std::string> details;  // in display order
};

// "CRF %d" for the CRF media, else "%d Kbps", filled with videoRate.
std::string RateText(const JobRecord& record);

// The texts of one job. The record's state must not be Empty (empty slots are not listed).
QueueViewItem BuildQueueViewItem(int slot, const JobRecord& record);

}  // namespace korvindel::job
