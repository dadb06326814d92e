/*
 * Turns SRT text into a .sup byte stream by drawing the captions with libass. ParseSrt yields
 * sorted cues, and TextPgsSource writes them as an ASS script, loads it and splits the time line
 * at cue starts and ends. Read renders one interval at a time on demand: the images are blended
 * into one picture, reduced to a palette and encoded into buffer_. clear_at_ carries the end of
 * the shown caption from one interval to the next, so intervals have to be rendered in order.
 */
#include "tools/tsmuxer/text_subtitles.h"

extern "C" {
#include <ass/ass.h>
}

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "tools/es/text.h"
#include "tools/tsmuxer/meta_file.h"
#include "tools/tsmuxer/pgs_encoder.h"

namespace korvindel::tsmuxer {

namespace {

// ASS times count in centiseconds. Starts round down and ends round up, so a cue does not get
// shorter: 1234 ms becomes 0:00:01.23 as a start and 0:00:01.24 as an end.
std::string AssTime(int64_t ms, bool round_up) {
  int64_t cs = round_up ? (ms + 9) / 10 : ms / 10;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%02lld", static_cast<long long>(cs / 360000),
                static_cast<long long>(cs / 6000 % 60), static_cast<long long>(cs / 100 % 60),
                static_cast<long long>(cs % 100));
  return text;
}

// SRT markup to ASS override tags; unknown tags are dropped.
std::string ToAssText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      out += "\\N";
    } else if (c == '{' || c == '}') {
      // Braces would open an override block in ASS, so they turn into parentheses.
      out += c == '{' ? '(' : ')';
    } else if (c == '<') {
      const size_t end = text.find('>', i);
      if (end == std::string::npos) {
        // With no closing bracket after it, the sign is plain text, as in "3 < 4".
        out += c;
        continue;
      }
      // An opening i tag, in either case, becomes {\i1} and its closing tag {\i0}. A font tag
      // matches neither test and disappears, attributes included.
      const std::string tag = es::AsciiLower(text.substr(i + 1, end - i - 1));
      if (tag == "i" || tag == "b" || tag == "u") out += "{\\" + tag + "1}";
      if (tag == "/i" || tag == "/b" || tag == "/u") out += "{\\" + tag.substr(1) + "0}";
      i = end;
    } else {
      out += c;
    }
  }
  return out;
}

class TextPgsSource : public ByteSource {
 public:
  TextPgsSource(std::vector<TextCue> cues, const TextStyle& style, uint64_t file_size)
      : cues_(std::move(cues)),
        style_(style),
        file_size_(file_size),
        encoder_(style.video_width, style.video_height) {
    library_ = ass_library_init();
    if (library_ == nullptr) throw MuxError("libass could not start");
    // Keep libass's font notes off the tool's output; its errors still reach standard error.
    ass_set_message_cb(
        library_,
        [](int level, const char* format, va_list args, void*) {
          if (level > 1) return;
          std::vfprintf(stderr, format, args);
          std::fputc('\n', stderr);
        },
        nullptr);
    renderer_ = ass_renderer_init(library_);
    if (renderer_ == nullptr) throw MuxError("libass could not start a renderer");
    // Both sizes here and PlayRes in the script equal the video size, so the script's positions
    // and margins are in output pixels.
    ass_set_frame_size(renderer_, style.video_width, style.video_height);
    ass_set_storage_size(renderer_, style.video_width, style.video_height);
    ass_set_fonts(renderer_, nullptr, style.font_name.c_str(), ASS_FONTPROVIDER_AUTODETECT, nullptr,
                  1);
    std::string script = BuildScript();
    track_ = ass_read_memory(library_, script.data(), script.size(), nullptr);
    if (track_ == nullptr) throw MuxError("libass could not read the subtitles");
    // Every start and end is a point where the picture may change.
    std::set<int64_t> points;
    for (const TextCue& cue : cues_) {
      points.insert(cue.start_ms);
      points.insert(cue.end_ms);
    }
    // Ascending and free of duplicates. Cues of 1000 to 3000 ms and 2000 to 4000 ms give 1000,
    // 2000, 3000 and 4000: three intervals, the middle one showing both.
    boundaries_.assign(points.begin(), points.end());
  }

  ~TextPgsSource() override {
    // The library goes last, since the track and the renderer were made from it.
    if (track_ != nullptr) ass_free_track(track_);
    if (renderer_ != nullptr) ass_renderer_done(renderer_);
    if (library_ != nullptr) ass_library_done(library_);
  }

  size_t Read(uint8_t* out, size_t count) override {
    // A loop, because an interval with nothing to show or clear yields no bytes, and returning 0
    // for it would look like the end of the stream.
    while (pos_ == buffer_.size()) {
      buffer_.clear();
      pos_ = 0;
      if (next_ + 1 >= boundaries_.size()) {
        // The last caption still needs its clear. Resetting clear_at_ makes the following pass
        // return 0 once these bytes are read.
        if (clear_at_ < 0) return 0;
        encoder_.Clear(clear_at_ * 90, &buffer_);
        clear_at_ = -1;
        continue;
      }
      RenderInterval(boundaries_[next_], boundaries_[next_ + 1]);
      ++next_;
    }
    const size_t take = std::min(count, buffer_.size() - pos_);
    std::memcpy(out, buffer_.data() + pos_, take);
    pos_ += take;
    return take;
  }
  uint64_t total_bytes() const override { return file_size_; }
  uint64_t position() const override {
    // The final PGS size is not known ahead, so progress is the share of intervals rendered,
    // scaled to the text file's size. With 5 boundaries and next_ at 1 it is a quarter.
    return boundaries_.size() < 2 ? file_size_ : file_size_ * next_ / (boundaries_.size() - 1);
  }

 private:
  std::string BuildScript() const {
    const uint32_t argb = style_.color_argb;
    uint32_t alpha = argb >> 24;
    if (alpha == 0) alpha = 0xFF;  // a colour written without alpha means opaque
    char colour[16];
    // ASS orders a colour as alpha, blue, green, red, and its alpha is inverted, 0 being opaque.
    // 0x80FF8000 becomes &H7F0080FF.
    std::snprintf(colour, sizeof colour, "&H%02X%02X%02X%02X", 0xFF - alpha, argb & 0xFF,
                  (argb >> 8) & 0xFF, (argb >> 16) & 0xFF);
    std::string font = style_.font_name;
    // A comma would end the font field and shift the fields after it.
    std::replace(font.begin(), font.end(), ',', ' ');
    std::string s =
        "[Script Info]\nScriptType: v4.00+\nPlayResX: " + std::to_string(style_.video_width) +
        "\nPlayResY: " + std::to_string(style_.video_height) +
        "\nWrapStyle: 0\nScaledBorderAndShadow: yes\n\n[V4+ Styles]\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
        "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, "
        "ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
        "MarginR, MarginV, Encoding\n";
    s += "Style: Default," + font + "," + std::to_string(style_.font_size) + "," + colour +
         ",&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1," +
         std::to_string(style_.border) + ",0," + std::to_string(style_.align) + ",20,20," +
         std::to_string(style_.bottom_offset) +
         ",1\n\n[Events]\n"
         "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    for (const TextCue& cue : cues_) {
      // Text is the last field of the Format line, so commas inside a caption stay part of it.
      s += "Dialogue: 0," + AssTime(cue.start_ms, false) + "," + AssTime(cue.end_ms, true) +
           ",Default,,0,0,0,," + ToAssText(cue.text) + "\n";
    }
    return s;
  }

  void RenderInterval(int64_t start_ms, int64_t end_ms) {
    if (end_ms <= start_ms) return;
    int changed = 0;
    // The middle stands for the whole interval. From 20 ms upwards it is at least 10 ms from
    // either end, out of reach of AssTime's rounding, which moves a time by at most 9 ms.
    ASS_Image* images = ass_render_frame(renderer_, track_, (start_ms + end_ms) / 2, &changed);
    const int w = style_.video_width;
    const int h = style_.video_height;
    // The box starts inside out and grows over the images, clipped to the frame. With nothing
    // visible it stays that way, which the test after the loop detects.
    int x0 = w, y0 = h, x1 = 0, y1 = 0;
    for (ASS_Image* im = images; im != nullptr; im = im->next) {
      if (im->w <= 0 || im->h <= 0) continue;
      x0 = std::min(x0, std::max(0, im->dst_x));
      y0 = std::min(y0, std::max(0, im->dst_y));
      x1 = std::max(x1, std::min(w, im->dst_x + im->w));
      y1 = std::max(y1, std::min(h, im->dst_y + im->h));
    }
    if (x1 <= x0 || y1 <= y0) {
      // Nothing visible: the caption on screen goes when this interval starts.
      if (clear_at_ >= 0) encoder_.Clear(clear_at_ * 90, &buffer_);
      clear_at_ = -1;
      return;
    }
    // A caption that starts where the last one ends replaces it without a clear between.
    if (clear_at_ >= 0 && clear_at_ != start_ms) encoder_.Clear(clear_at_ * 90, &buffer_);
    const int bw = x1 - x0, bh = y1 - y0;
    // Four floats per pixel: red, green and blue from 0 to 255, not multiplied by alpha, then
    // alpha from 0 to 1.
    std::vector<float> rgba(static_cast<size_t>(bw) * bh * 4, 0.0f);
    for (ASS_Image* im = images; im != nullptr; im = im->next) {
      const float r = static_cast<float>((im->color >> 24) & 0xFF);
      const float g = static_cast<float>((im->color >> 16) & 0xFF);
      const float b = static_cast<float>((im->color >> 8) & 0xFF);
      // The low byte of a libass colour is transparency: 0 gives an opacity of 1, 255 gives 0.
      const float opacity = (255 - (im->color & 0xFF)) / 255.0f;
      for (int y = 0; y < im->h; ++y) {
        const int cy = im->dst_y + y;
        if (cy < y0 || cy >= y1) continue;
        for (int x = 0; x < im->w; ++x) {
          const int cx = im->dst_x + x;
          if (cx < x0 || cx >= x1) continue;
          const float a = im->bitmap[y * im->stride + x] / 255.0f * opacity;
          if (a <= 0) continue;
          float* px = &rgba[(static_cast<size_t>(cy - y0) * bw + (cx - x0)) * 4];
          // Lays each image over the ones before it. Half-opaque white on opaque black gives 0.5 +
          // 1 * 0.5 = 1 for alpha and 127.5 per channel. a is above zero here, so the division is
          // defined.
          const float out_a = a + px[3] * (1 - a);
          for (int c = 0; c < 3; ++c) {
            const float src = c == 0 ? r : c == 1 ? g : b;
            px[c] = (src * a + px[c] * px[3] * (1 - a)) / out_a;
          }
          // Stored last, because the colour mix needs the old alpha.
          px[3] = out_a;
        }
      }
    }
    PgsBitmap bitmap;
    bitmap.x = x0;
    bitmap.y = y0;
    bitmap.width = bw;
    bitmap.height = bh;
    Quantize(rgba, &bitmap);
    encoder_.Show(bitmap, start_ms * 90, &buffer_);
    // The clear is held back, as the next interval may replace this caption directly.
    clear_at_ = end_ms;
  }

  // Reduces the picture to at most 255 colours plus transparency, coarser until it fits.
  static void Quantize(const std::vector<float>& rgba, PgsBitmap* bitmap) {
    const size_t pixels = rgba.size() / 4;
    // Shift 4 leaves 16 levels per channel, shift 5 leaves 8. At shift 8 each channel becomes 0
    // and only the 16 alpha steps remain, so the last pass fits.
    for (int shift = 4; shift <= 8; ++shift) {
      std::map<uint32_t, uint8_t> index;
      bitmap->palette.assign(1, {0, 0, 0, 0});
      bitmap->indices.assign(pixels, 0);
      bool fits = true;
      for (size_t i = 0; i < pixels && fits; ++i) {
        const float* px = &rgba[i * 4];
        const int a = static_cast<int>(px[3] * 255.0f + 0.5f);
        if (a < 8) continue;
        const auto q = [&](float v) {
          return static_cast<uint32_t>(static_cast<int>(v + 0.5f) >> shift);
        };
        const uint32_t key =
            (q(px[0]) << 24) | (q(px[1]) << 16) | (q(px[2]) << 8) | static_cast<uint32_t>(a >> 4);
        auto it = index.find(key);
        if (it == index.end()) {
          // Entry 0 is the transparent one, so a full table holds 255 colours, and its last index,
          // 255, is the largest a uint8_t holds.
          if (bitmap->palette.size() == 256) {
            fits = false;
            break;
          }
          // Returns the middle of a step: at shift 4, both 200 and 207 fall in step 12 and come
          // back as 12 * 16 + 8 = 200.
          const auto level = [&](uint32_t v) {
            return static_cast<uint8_t>(
                std::min<uint32_t>(255, (v << shift) + ((1u << shift) >> 1)));
          };
          it = index.emplace(key, static_cast<uint8_t>(bitmap->palette.size())).first;
          bitmap->palette.push_back({level(q(px[0])), level(q(px[1])), level(q(px[2])),
                                     static_cast<uint8_t>(std::min(255, ((a >> 4) << 4) + 8))});
        }
        bitmap->indices[i] = it->second;
      }
      if (fits) return;
    }
  }

  std::vector<TextCue> cues_;
  TextStyle style_;
  uint64_t file_size_;
  PgsEncoder encoder_;
  ASS_Library* library_ = nullptr;
  ASS_Renderer* renderer_ = nullptr;
  ASS_Track* track_ = nullptr;
  std::vector<int64_t> boundaries_;
  // Index in boundaries_ where the next interval to render starts.
  size_t next_ = 0;
  int64_t clear_at_ = -1;  // end of the caption on screen, ms; -1 when none is shown
  std::vector<uint8_t> buffer_;
  size_t pos_ = 0;
};

}  // namespace

// Looks for arrows rather than reading line by line, so cue numbers are passed over unchecked.
std::vector<TextCue> ParseSrt(const std::string& raw) {
  std::string text = raw;
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  // Without carriage returns a blank line is two newlines in a row, which the search for a cue's
  // end relies on.
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  std::vector<TextCue> cues;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t arrow = text.find("-->", pos);
    if (arrow == std::string::npos) break;
    const size_t line_start =
        text.rfind('\n', arrow) == std::string::npos ? 0 : text.rfind('\n', arrow) + 1;
    size_t line_end = text.find('\n', arrow);
    if (line_end == std::string::npos) line_end = text.size();
    std::string from = text.substr(line_start, arrow - line_start);
    std::string to = text.substr(arrow + 3, line_end - arrow - 3);
    std::replace(from.begin(), from.end(), ',', '.');
    std::replace(to.begin(), to.end(), ',', '.');
    // Leading spaces go first; otherwise the cut at the next space would leave an empty time.
    const size_t space = to.find_first_not_of(' ');
    if (space != std::string::npos) to = to.substr(space);
    if (to.find(' ') != std::string::npos) to = to.substr(0, to.find(' '));  // position hints
    const long long start = ParseClockTimeMs(from);
    const long long end = ParseClockTimeMs(to);
    size_t body_end = text.find("\n\n", line_end);
    if (body_end == std::string::npos) body_end = text.size();
    std::string body =
        line_end < body_end ? text.substr(line_end + 1, body_end - line_end - 1) : "";
    pos = body_end;
    // pos has already moved past this cue, so bad times cost only the cue itself.
    if (start < 0 || end <= start) continue;
    while (!body.empty() && body.back() == '\n') body.pop_back();
    if (body.empty()) continue;
    cues.push_back({start, end, body});
  }
  if (cues.empty()) throw MuxError("no subtitle found in the text file: it is not SRT");
  // Cues may stand out of order in the file; those with equal starts keep their file order.
  std::stable_sort(cues.begin(), cues.end(),
                   [](const TextCue& a, const TextCue& b) { return a.start_ms < b.start_ms; });
  return cues;
}

std::unique_ptr<ByteSource> RenderTextSubtitles(std::vector<TextCue> cues, const TextStyle& style,
                                                uint64_t file_size) {
  return std::make_unique<TextPgsSource>(std::move(cues), style, file_size);
}

}  // namespace korvindel::tsmuxer
