/*
 * Turns frame counts and elapsed milliseconds into console progress text, and wraps a title in the
 * terminal's title sequence.
 */
#include "velkan/progress.h"

#include <cstdio>

namespace velkan {

ProgressText FormatProgress(uint32_t encoded, uint32_t frames, uint32_t elapsed_ms) {
  const double e = encoded, n = frames;
  double percent = n > 0 ? e / n * 100.0 : 100.0;
  const double seconds = elapsed_ms / 1000.0;
  // Within the first millisecond there is no rate yet; show 0 rather than divide by zero.
  const double rate = seconds > 0 ? e / seconds : 0.0;
  // The estimate assumes the average pace so far: 50 of 200 frames in 10 s gives 10 / 50 * 150 =
  // 30, shown as 0:00:30. With nothing encoded it stays 0, which avoids dividing by e.
  unsigned long remaining = 0;
  if (encoded > 0 && encoded <= frames)
    remaining = static_cast<unsigned long>(seconds / e * (n - e));
  if (encoded > frames) {
    percent = 100.0;
    remaining = 0;
  }
  const unsigned long hours = remaining / 3600, minutes = (remaining / 60) % 60,
                      secs = remaining % 60;
  char buffer[256];
  std::snprintf(buffer, sizeof buffer,
                "Velkan [%.1f%%] %lu/%lu frames, %.2f fps, eta %lu:%02lu:%02lu", percent,
                static_cast<unsigned long>(encoded), static_cast<unsigned long>(frames), rate,
                hours, minutes, secs);
  return {std::string(buffer) + "\r", buffer};
}

std::string TitleEscape(const std::string& title) {
  return "\x1b]0;" + title + "\x07";
}

}  // namespace velkan
