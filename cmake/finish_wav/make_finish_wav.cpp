// Writes the short chime the program plays when a job finishes: 0.6 s of two decaying tones,
// 16-bit mono PCM at 22050 Hz, as a RIFF/WAVE file.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// RIFF numbers are little-endian, so the low byte goes first: 0x1234 is stored as 34 12.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v));
  Put16(out, static_cast<uint16_t>(v >> 16));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_finish_wav OUTPUT\n");
    return 2;
  }
  constexpr uint32_t kRate = 22050;
  // Multiplying before dividing keeps the integer result exact: 22050 * 6 / 10 = 13230 samples.
  constexpr uint32_t kSamples = kRate * 6 / 10;
  constexpr double kPi = 3.14159265358979323846;
  std::vector<uint8_t> out;
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk, 8 of
  // the data header and 26460 of samples, 26496 in all.
  Put32(out, 36 + kSamples * 2);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(out, 16);
  Put16(out, 1);  // PCM
  Put16(out, 1);  // mono
  Put32(out, kRate);
  Put32(out, kRate * 2);
  Put16(out, 2);
  Put16(out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  Put32(out, kSamples * 2);
  for (uint32_t i = 0; i < kSamples; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double freq = t < 0.2 ? 880.0 : 1318.5;
    // The envelope restarts with the second tone, which would otherwise begin at about a fifth of
    // its loudness (exp(-1.6)).
    const double start = t < 0.2 ? 0.0 : 0.2;
    const double envelope = std::exp(-(t - start) * 8.0);
    const double sample = 0.4 * envelope * std::sin(2 * kPi * freq * t);
    // The peak is 0.4 * 32767, about 13106, so the cast cannot overflow.
    Put16(out, static_cast<uint16_t>(static_cast<int16_t>(sample * 32767)));
  }
  FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) return 1;
  const bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  // fclose writes out buffered data and can fail too; it comes first so that the file is closed
  // even after a short write.
  return (std::fclose(file) == 0 && ok) ? 0 : 1;
}
