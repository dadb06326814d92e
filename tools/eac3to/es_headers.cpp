#include "tools/eac3to/es_headers.h"

#include <utility>
#include <vector>

#include "tools/es/ac3.h"
#include "tools/es/bit_reader.h"

namespace eac3to {
namespace {

using korvindel::es::BitReader;
using korvindel::es::IsAc3Sync;

// Bit position of dialnorm (and of dialnorm2 when the frame is dual mono; -1 otherwise).
bool DialnormBits(const uint8_t* f, size_t size, bool* enhanced, size_t* pos1, long* pos2) {
  if (size < 8 || !IsAc3Sync(f, size)) return false;
  int bsid = (f[5] >> 3) & 0x1f;
  size_t pos = 16;
  auto read = [&](int n) {
    uint32_t v = 0;
    BitReader r(f, size);
    r.Skip(pos);
    v = r.Bits(n);
    pos += static_cast<size_t>(n);
    return v;
  };
  int acmod = 0;
  if (bsid <= 10) {
    *enhanced = false;
    read(16 + 2 + 6 + 5 + 3);  // crc1, fscod, frmsizecod, bsid, bsmod
    acmod = static_cast<int>(read(3));
    if ((acmod & 1) && acmod != 1) read(2);
    if (acmod & 4) read(2);
    if (acmod == 2) read(2);
    read(1);  // lfeon
  } else if (bsid <= 16) {
    *enhanced = true;
    read(2 + 3 + 11 + 2 + 2);  // strmtyp, substreamid, frmsiz, fscod, fscod2/numblkscod
    acmod = static_cast<int>(read(3));
    read(1 + 5);  // lfeon, bsid
  } else {
    return false;
  }
  *pos1 = pos;
  read(5);
  *pos2 = -1;
  if (acmod == 0) {
    if (read(1)) read(8);  // compre, compr
    if (!*enhanced) {
      if (read(1)) read(8);      // langcode
      if (read(1)) read(5 + 2);  // audprodie
    }
    *pos2 = static_cast<long>(pos);
  }
  return true;
}

void SetBits(uint8_t* f, size_t pos, int n, uint32_t value) {
  for (int i = 0; i < n; ++i, ++pos) {
    uint8_t mask = static_cast<uint8_t>(0x80 >> (pos & 7));
    if ((value >> (n - 1 - i)) & 1)
      f[pos >> 3] |= mask;
    else
      f[pos >> 3] &= static_cast<uint8_t>(~mask);
  }
}

}  // namespace

namespace {

// v: one byte's step; v2: the high byte's effect carried over a second byte. The CRC is
// linear, so two bytes go at once: crc = v2[high ^ b0] ^ v[low ^ b1].
struct CrcTable {
  uint16_t v[256];
  uint16_t v2[256];
  constexpr CrcTable() : v(), v2() {
    for (int i = 0; i < 256; ++i) {
      uint16_t crc = static_cast<uint16_t>(i << 8);
      for (int b = 0; b < 8; ++b)
        crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
      v[i] = crc;
    }
    for (int i = 0; i < 256; ++i)
      v2[i] = static_cast<uint16_t>(((v[i] & 0xff) << 8) ^ v[v[i] >> 8]);
  }
};
constexpr CrcTable kCrcTable;

// crc1 of an AC3 frame must make the CRC of the frame's first 5/8 (after the sync word) zero.
// The CRC is linear, so crc1 is a fixed 16x16 matrix over GF(2) applied to the CRC of the rest;
// the matrix depends only on the length covered, which a stream hardly ever changes (44.1 kHz
// alternates two lengths). Each thread keeps the matrices of the last two lengths it saw.
struct Crc1Solver {
  size_t length = 0;       // bytes the CRC covers, crc1 included
  uint16_t inverse[16]{};  // crc1 that turns target bit `out` (alone) into a zero CRC
  bool solvable = false;
};

bool BuildSolver(size_t length, Crc1Solver* s) {
  // The effect of each crc1 bit on the CRC of the block: crc1's bytes followed by zeros.
  std::vector<uint8_t> unit(length, 0);
  uint16_t effect[16];
  for (int bit = 0; bit < 16; ++bit) {
    unit[0] = static_cast<uint8_t>((1u << bit) >> 8);
    unit[1] = static_cast<uint8_t>(1u << bit);
    effect[bit] = Ac3Crc(unit.data(), unit.size());
  }
  // Gauss-Jordan on [effect columns | identity]: row `out` says which crc1 bits flip CRC bit
  // `out`; inverting gives, for each CRC bit, the crc1 that produces it alone.
  uint32_t rows[16];  // low 16 bits: coefficients over crc1 bits; high 16 bits: identity
  for (int out = 0; out < 16; ++out) {
    rows[out] = 1u << (16 + out);
    for (int bit = 0; bit < 16; ++bit)
      if ((effect[bit] >> out) & 1) rows[out] |= 1u << bit;
  }
  for (int col = 0; col < 16; ++col) {
    int pivot = -1;
    for (int r = col; r < 16 && pivot < 0; ++r)
      if ((rows[r] >> col) & 1) pivot = r;
    if (pivot < 0) return false;
    std::swap(rows[col], rows[pivot]);
    for (int r = 0; r < 16; ++r)
      if (r != col && ((rows[r] >> col) & 1)) rows[r] ^= rows[col];
  }
  // Now row `bit` reads: crc1 bit `bit` = XOR of the target bits in its high half.
  for (int out = 0; out < 16; ++out) {
    uint16_t c = 0;
    for (int bit = 0; bit < 16; ++bit)
      if ((rows[bit] >> (16 + out)) & 1) c = static_cast<uint16_t>(c | (1u << bit));
    s->inverse[out] = c;
  }
  s->length = length;
  return true;
}

const Crc1Solver* SolverFor(size_t length) {
  thread_local Crc1Solver cache[2];
  thread_local int next = 0;
  for (const Crc1Solver& s : cache)
    if (s.length == length) return s.solvable ? &s : nullptr;
  Crc1Solver& s = cache[next];
  next ^= 1;
  s = Crc1Solver{};
  s.solvable = BuildSolver(length, &s);
  s.length = length;
  return s.solvable ? &s : nullptr;
}

}  // namespace

uint16_t Ac3Crc(const uint8_t* data, size_t size, uint16_t crc) {
  size_t i = 0;
  for (; i + 2 <= size; i += 2)
    crc = static_cast<uint16_t>(kCrcTable.v2[(crc >> 8) ^ data[i]] ^
                                kCrcTable.v[(crc & 0xff) ^ data[i + 1]]);
  if (i < size) crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable.v[(crc >> 8) ^ data[i]]);
  return crc;
}

bool RemoveDialnorm(uint8_t* f, size_t size) {
  const std::optional<korvindel::es::Ac3Header> h = korvindel::es::ParseAc3Header(f, size);
  if (!h || h->frame_size == 0 || h->frame_size > size) return false;
  bool enhanced = false;
  size_t pos1 = 0;
  long pos2 = -1;
  if (!DialnormBits(f, size, &enhanced, &pos1, &pos2)) return false;
  const size_t frame = h->frame_size;
  SetBits(f, pos1, 5, 31);
  if (pos2 >= 0) SetBits(f, static_cast<size_t>(pos2), 5, 31);
  if (enhanced) {
    // crc2 closes the frame: the CRC of everything after the sync word comes out zero.
    uint16_t crc = Ac3Crc(f + 2, frame - 4);
    f[frame - 2] = static_cast<uint8_t>(crc >> 8);
    f[frame - 1] = static_cast<uint8_t>(crc);
    return true;
  }
  // crc1 sits at the start of the first 5/8 of the frame, whose CRC must come out zero; crc2
  // at the end then stays right, since the CRC register is zero again after that part.
  size_t words = frame / 2;
  size_t block = ((words >> 1) + (words >> 3)) * 2;  // bytes from offset 0
  if (block <= 4 || (pos2 >= 0 && static_cast<size_t>(pos2) + 5 > block * 8)) return false;
  const Crc1Solver* solver = SolverFor(block - 2);
  if (!solver) return false;
  f[2] = f[3] = 0;
  uint16_t target = Ac3Crc(f + 2, block - 2);
  uint16_t crc1 = 0;
  for (int out = 0; out < 16; ++out)
    if ((target >> out) & 1) crc1 ^= solver->inverse[out];
  f[2] = static_cast<uint8_t>(crc1 >> 8);
  f[3] = static_cast<uint8_t>(crc1);
  return true;
}

}  // namespace eac3to
