// The extraction engine: one pass over the source feeds every requested output.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "tools/eac3to/extraction_plan.h"
#include "tools/eac3to/reporter.h"
#include "tools/eac3to/source_model.h"

namespace eac3to {

// Transport-stream titles and clips go through our own PID demuxer; Matroska files through
// libavformat. On failure every output of the run is removed and *error says why.
bool RunExtraction(const Title& title, std::vector<PlannedOutput>& plans, Reporter& reporter,
                   const std::atomic<bool>& stop, std::string* error);

}  // namespace eac3to
