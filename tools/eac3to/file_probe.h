// Reads what a transport-stream clip or a Matroska file holds, with libavformat, plus the
// frame headers libavformat does not report (dialog normalisation, the DTS core).
#pragma once

#include <string>

#include "tools/eac3to/source_model.h"

namespace eac3to {

// Fills title->container, duration, start, chapters (Matroska) and tracks (video, audio,
// subtitles in that order). Returns false with a reason when the file cannot be read.
bool ProbeFile(const std::string& path, Title* title, std::string* error);

// FFmpeg cannot read the picture format of an MVC dependent view (its parameter sets are
// subset SPS only). Both views share size, rate and aspect, so the dependent view takes the
// base view's when it has none of its own; the eye stays.
void TakeBaseViewFormat(const Track& base, Track* dependent);

}  // namespace eac3to
