// Annex B byte streams (H.264, MVC, VC-1 and MPEG-2 video use the same 00 00 01 start codes).
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvindel::es {

// Offset of the next 00 00 01 at or after `from`, or `size` when there is none.
size_t FindStartCode(const uint8_t* data, size_t size, size_t from);

}  // namespace korvindel::es
