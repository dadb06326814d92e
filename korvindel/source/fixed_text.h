// A text of fixed capacity, as the analysed source and the job record keep them: the capacity
// counts the terminating zero, and a longer text is cut so that it still fits. The cut never
// splits a UTF-8 character, so a cut name stays valid text.
#pragma once

#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace korvindel {

// How many bytes of `text` fit into `capacity` bytes including a terminating zero, without
// splitting a UTF-8 sequence.
inline std::size_t FittingLength(std::string_view text, std::size_t capacity) {
  if (capacity == 0) return 0;
  if (text.size() < capacity) return text.size();
  std::size_t n = capacity - 1;
  // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

template <std::size_t N>
struct FixedText {
  static_assert(N > 0);
  char data[N] = {};

  FixedText() = default;
  FixedText(std::string_view text) { Set(text); }  // NOLINT: a text converts naturally
  FixedText& operator=(std::string_view text) {
    Set(text);
    return *this;
  }

  void Set(std::string_view text) {
    const std::size_t n = FittingLength(text, N);
    std::memset(data, 0, N);
    std::memcpy(data, text.data(), n);
  }
  void Clear() { std::memset(data, 0, N); }

  std::string_view view() const { return std::string_view(data, ::strnlen(data, N)); }
  std::string str() const { return std::string(view()); }
  const char* c_str() const { return data; }
  bool empty() const { return data[0] == '\0'; }
  static constexpr std::size_t capacity() { return N; }

  friend bool operator==(const FixedText& a, std::string_view b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& out, const FixedText& t) { return out << t.view(); }
};

}  // namespace korvindel
