// What each track request turns into: which part of which track, copied or recoded, to
// which kind of file. Decided from the listing and the output's extension alone.
#pragma once

#include <string>
#include <vector>

#include "tools/eac3to/audio_recoder.h"
#include "tools/eac3to/command_line.h"
#include "tools/eac3to/es_writers.h"
#include "tools/eac3to/source_model.h"

namespace eac3to {

enum class Action { kChapters, kVideoCopy, kAudioCopy, kAudioRecode, kSup, kSrt };

struct PlannedOutput {
  TrackRequest request;
  int track_number = 0;
  const Track* track = nullptr;  // null for chapters
  Action action = Action::kChapters;
  AudioPart part = AudioPart::kAll;
  VideoFormat video_format = VideoFormat::kOther;
  RecodeOptions recode;
  bool remove_dialnorm = false;  // AC3 copies without -keepDialnorm
  int decode_codec_id = 0;       // AVCodecID the recoder decodes
};

// Fails with a reason ending the run when a request names a track that does not exist or
// asks for an output its track cannot give.
bool PlanOutputs(const Title& title, const std::vector<TrackRequest>& requests,
                 std::vector<PlannedOutput>* plans, std::string* error);

}  // namespace eac3to
