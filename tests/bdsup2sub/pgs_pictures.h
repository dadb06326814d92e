// What a player shows of a PGS stream, as FFmpeg's PGS decoder sees it: the captions of each
// display set with their frame size, position, forced flag and colours. Used to compare the
// BDSup2Sub stand-in's output with its input without trusting our own PGS reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korvindel::bdsup2sub_test {

struct Caption {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool forced = false;
  std::vector<uint32_t> argb;  // width * height, straight alpha
};

struct Picture {
  int64_t pts_90k = 0;
  int frame_width = 0;
  int frame_height = 0;
  std::vector<Caption> captions;
};

// Every picture of the first subtitle stream of `path` (.sup, .m2ts, .mkv); empty and an
// error text when the file cannot be decoded.
std::vector<Picture> DecodePictures(const std::filesystem::path& path, std::string* error);

// An RGB frame (3 bytes a pixel) with the picture's captions laid over black.
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};
Frame Render(const Picture& picture);

// `frame` scaled with libswscale's Lanczos (3 taps): the reference for our resize.
Frame ScaleLanczos(const Frame& frame, int width, int height);

// PSNR in dB of two frames of one size over the rectangle [x0, x1) x [y0, y1).
double Psnr(const Frame& a, const Frame& b, int x0, int y0, int x1, int y1);

// The .sup our tsMuxeR stand-in makes of SRT text (its SRT to PGS path), 1920x1080.
std::vector<uint8_t> SupFromSrt(const std::string& srt);

// Sets the forced flag of the first object of every `n`-th epoch-start composition (from 0).
void FlagEveryNthEpochForced(std::vector<uint8_t>* sup, int n);

}  // namespace korvindel::bdsup2sub_test
