/*
 * Searches for 00 00 01 by letting memchr jump between 01 bytes.
 */
#include "tools/es/annex_b.h"

#include <cstring>

namespace korvindel::es {

size_t FindStartCode(const uint8_t* data, size_t size, size_t from) {
  size_t i = from;
  while (i + 2 < size) {
    const void* one = std::memchr(data + i + 2, 1, size - i - 2);
    if (one == nullptr) return size;
    const size_t at = static_cast<const uint8_t*>(one) - data;  // position of the 01
    if (data[at - 1] == 0 && data[at - 2] == 0) return at - 2;
    // The next search starts at i + 2, one past this 01.
    i = at - 1;
  }
  return size;
}

}  // namespace korvindel::es
