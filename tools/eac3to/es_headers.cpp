#include "tools/eac3to/es_headers.h"

#include <utility>
#include <vector>

namespace eac3to {

uint32_t BitReader::Bits(int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    uint32_t bit = 0;
    if (pos_ < size_ * 8) bit = (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
    ++pos_;
    v = (v << 1) | bit;
  }
  return v;
}

uint32_t BitReader::Ue() {
  int zeros = 0;
  while (Bits(1) == 0) {
    if (++zeros > 31 || Overrun()) return 0;
  }
  if (zeros == 0) return 0;
  return ((1u << zeros) - 1) + Bits(zeros);
}

int32_t BitReader::Se() {
  uint32_t k = Ue();
  return (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
}

namespace {

constexpr int kAc3Rates[3] = {48000, 44100, 32000};
constexpr int kAc3Bitrates[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                  192, 224, 256, 320, 384, 448, 512, 576, 640};
constexpr int kAcmodChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};

}  // namespace

Ac3Header ParseAc3Header(const uint8_t* data, size_t size) {
  Ac3Header h;
  if (size < 8 || !IsAc3Sync(data, size)) return h;
  BitReader br(data, size);
  br.Skip(16);
  int bsid = (data[5] >> 3) & 0x1f;
  if (bsid <= 10) {
    br.Skip(16);  // crc1
    int fscod = static_cast<int>(br.Bits(2));
    int frmsizecod = static_cast<int>(br.Bits(6));
    if (fscod == 3 || frmsizecod / 2 >= 19) return h;
    br.Skip(5 + 3);  // bsid, bsmod
    int acmod = static_cast<int>(br.Bits(3));
    if ((acmod & 1) && acmod != 1) br.Skip(2);
    if (acmod & 4) br.Skip(2);
    if (acmod == 2) br.Skip(2);
    h.lfe = br.Bits(1) != 0;
    int dialnorm = static_cast<int>(br.Bits(5));
    h.sample_rate = kAc3Rates[fscod];
    h.bitrate_kbps = kAc3Bitrates[frmsizecod / 2];
    h.channels = kAcmodChannels[acmod] + (h.lfe ? 1 : 0);
    h.dialnorm_db = dialnorm == 0 ? -31 : -dialnorm;
    int words = 0;
    if (fscod == 0)
      words = h.bitrate_kbps * 2;
    else if (fscod == 2)
      words = h.bitrate_kbps * 3;
    else
      words = h.bitrate_kbps * 320 / 147 + (frmsizecod & 1);
    h.frame_size = words * 2;
    h.ok = true;
    return h;
  }
  if (bsid > 16) return h;
  // E-AC3: strmtyp(2) substreamid(3) frmsiz(11) fscod(2) numblkscod/fscod2(2) acmod(3) lfeon(1)
  h.enhanced = true;
  br.Skip(2 + 3);
  int frmsiz = static_cast<int>(br.Bits(11));
  int fscod = static_cast<int>(br.Bits(2));
  int blocks = 6;
  if (fscod == 3) {
    int fscod2 = static_cast<int>(br.Bits(2));
    if (fscod2 == 3) return h;
    h.sample_rate = kAc3Rates[fscod2] / 2;
    blocks = 6;
  } else {
    static constexpr int kBlocks[4] = {1, 2, 3, 6};
    blocks = kBlocks[br.Bits(2)];
    h.sample_rate = kAc3Rates[fscod];
  }
  int acmod = static_cast<int>(br.Bits(3));
  h.lfe = br.Bits(1) != 0;
  br.Skip(5);  // bsid
  int dialnorm = static_cast<int>(br.Bits(5));
  h.channels = kAcmodChannels[acmod] + (h.lfe ? 1 : 0);
  h.dialnorm_db = dialnorm == 0 ? -31 : -dialnorm;
  h.frame_size = (frmsiz + 1) * 2;
  h.bitrate_kbps = static_cast<int>(static_cast<int64_t>(h.frame_size) * 8 * h.sample_rate /
                                    (blocks * 256) / 1000);
  h.ok = true;
  return h;
}

DtsCoreHeader ParseDtsCoreHeader(const uint8_t* data, size_t size) {
  static constexpr int kRates[16] = {0,     8000, 16000, 32000, 0,     0,     11025, 22050,
                                     44100, 0,    0,     12000, 24000, 48000, 0,     0};
  static constexpr int kChannels[16] = {1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 6, 6, 6, 7, 8, 8};
  DtsCoreHeader h;
  if (size < 16 || !IsDtsCoreSync(data, size)) return h;
  BitReader br(data, size);
  br.Skip(32);
  br.Skip(1 + 5);  // frame type, deficit samples
  int cpf = static_cast<int>(br.Bits(1));
  int nblks = static_cast<int>(br.Bits(7));
  int fsize = static_cast<int>(br.Bits(14));
  int amode = static_cast<int>(br.Bits(6));
  int sfreq = static_cast<int>(br.Bits(4));
  br.Skip(5);                              // nominal rate index
  br.Skip(1 + 1 + 1 + 1 + 1 + 3 + 1 + 1);  // fixed, dynf, timef, auxf, hdcd, ext id, ext, aspf
  int lff = static_cast<int>(br.Bits(2));
  br.Skip(1);  // hflag
  if (cpf) br.Skip(16);
  br.Skip(1 + 4 + 2);  // filts, vernum, chist
  int pcmr = static_cast<int>(br.Bits(3));
  if (nblks < 5 || fsize < 95 || kRates[sfreq] == 0) return h;
  h.frame_size = fsize + 1;
  h.sample_rate = kRates[sfreq];
  h.lfe = lff != 0;
  h.channels = (amode < 16 ? kChannels[amode] : 2) + (h.lfe ? 1 : 0);
  h.bits = pcmr <= 1 ? 16 : pcmr <= 3 ? 20 : 24;
  int samples = (nblks + 1) * 32;
  h.bitrate_kbps =
      static_cast<int>(static_cast<int64_t>(h.frame_size) * 8 * h.sample_rate / samples / 1000);
  h.ok = true;
  return h;
}

}  // namespace eac3to

namespace eac3to {
namespace {

// Bit position of dialnorm (and of dialnorm2 when the frame is dual mono; -1 otherwise).
bool DialnormBits(const uint8_t* f, size_t size, bool* enhanced, size_t* pos1, long* pos2) {
  if (size < 8 || !IsAc3Sync(f, size)) return false;
  int bsid = (f[5] >> 3) & 0x1f;
  size_t pos = 16;
  auto read = [&](int n) {
    uint32_t v = 0;
    BitReader r(f, size);
    r.Skip(static_cast<int>(pos));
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
  Ac3Header h = ParseAc3Header(f, size);
  if (!h.ok || h.frame_size <= 0 || static_cast<size_t>(h.frame_size) > size) return false;
  bool enhanced = false;
  size_t pos1 = 0;
  long pos2 = -1;
  if (!DialnormBits(f, size, &enhanced, &pos1, &pos2)) return false;
  size_t frame = static_cast<size_t>(h.frame_size);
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
