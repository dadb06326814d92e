// Sinks that turn demuxed elementary-stream data into the output files: video copied with
// its pictures counted, audio copied (whole or a part of it), PGS to .sup, text to .srt.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/eac3to/es_sink.h"
#include "tools/eac3to/output_file.h"
#include "tools/eac3to/picture_counter.h"

namespace eac3to {

class VideoWriter : public EsSink {
 public:
  VideoWriter(OutputFile* file, VideoFormat format) : file_(file), counter_(format) {}
  void Begin(int64_t, int64_t, int64_t) override { counter_.BeginUnit(); }
  void Data(const uint8_t* data, size_t size) override {
    counter_.Feed(data, size);
    file_->Write(data, size);
  }
  bool Finish() override {
    counter_.Finish();
    return true;
  }
  const PictureCounter& counter() const { return counter_; }

 private:
  OutputFile* file_;
  PictureCounter counter_;
};

// Which part of an audio stream passes on.
enum class AudioPart {
  kAll,
  kDtsCore,      // the core frame of each DTS-HD frame
  kAc3Only,      // the AC3 frames beside TrueHD
  kTrueHdOnly,   // the TrueHD frames without the AC3
  kLpcmSamples,  // Blu-ray LPCM packets, each with its own 4-byte header (to WAV)
};

// Passes the chosen part of each packet on to the next sink. One packet holds one frame on
// Blu-ray and in Matroska, which is what the DTS core and TrueHD/AC3 splits rely on.
class AudioPartFilter : public EsSink {
 public:
  AudioPartFilter(AudioPart part, EsSink* next) : part_(part), next_(next) {}
  void Begin(int64_t pts, int64_t dts, int64_t duration) override;
  void Data(const uint8_t* data, size_t size) override;
  bool Finish() override { return Flush() && next_->Finish(); }
  const char* error() const override { return next_->error(); }

 private:
  bool Flush();
  AudioPart part_;
  EsSink* next_;
  std::vector<uint8_t> packet_;
  int64_t pts_ = kNoTime, dts_ = kNoTime, duration_ = kNoTime;
  bool open_ = false;
};

class CopyWriter : public EsSink {
 public:
  explicit CopyWriter(OutputFile* file) : file_(file) {}
  void Begin(int64_t, int64_t, int64_t) override {}
  void Data(const uint8_t* data, size_t size) override { file_->Write(data, size); }
  bool Finish() override { return true; }

 private:
  OutputFile* file_;
};

// Re-frames AC3/E-AC3 and sets each frame's dialog normalisation to -31 dB (what a copy
// without -keepDialnorm gives); bytes that are not a complete frame pass unchanged.
class DialnormRemover : public EsSink {
 public:
  explicit DialnormRemover(EsSink* next) : next_(next) {}
  void Begin(int64_t pts, int64_t dts, int64_t duration) override {
    next_->Begin(pts, dts, duration);
  }
  void Data(const uint8_t* data, size_t size) override;
  bool Finish() override;

 private:
  EsSink* next_;
  std::vector<uint8_t> carry_;
};

// PGS segments, each written with its "PG" header (PTS and DTS at 90 kHz).
class SupWriter : public EsSink {
 public:
  explicit SupWriter(OutputFile* file) : file_(file) {}
  void Begin(int64_t pts, int64_t dts, int64_t duration) override;
  void Data(const uint8_t* data, size_t size) override;
  bool Finish() override;
  int64_t captions() const { return captions_; }

 private:
  void Flush();
  OutputFile* file_;
  std::vector<uint8_t> packet_;
  int64_t pts_ = 0, dts_ = 0;
  int64_t captions_ = 0;
};

// Text subtitles (one caption a packet, as Matroska stores them) as SubRip.
class SrtWriter : public EsSink {
 public:
  explicit SrtWriter(OutputFile* file) : file_(file) {}
  void Begin(int64_t pts, int64_t dts, int64_t duration) override;
  void Data(const uint8_t* data, size_t size) override;
  bool Finish() override;
  int64_t captions() const { return captions_; }

 private:
  void Flush();
  OutputFile* file_;
  std::string text_;
  int64_t pts_ = kNoTime, duration_ = kNoTime;
  bool open_ = false;
  int64_t captions_ = 0;
};

std::string SrtTime(int64_t time_90k);  // hh:mm:ss,mmm

}  // namespace eac3to
