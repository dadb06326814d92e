#include "tools/eac3to/mpls_subpaths.h"

#include <fstream>
#include <iterator>

namespace eac3to {
namespace {

class Reader {
 public:
  Reader(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  bool Has(size_t k) const { return pos_ <= n_ && n_ - pos_ >= k; }
  uint32_t U(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | (pos_ < n_ ? d_[pos_] : 0), ++pos_;
    return v;
  }
  std::string Text(size_t k) {
    std::string s;
    for (size_t i = 0; i < k; ++i, ++pos_)
      s.push_back(pos_ < n_ ? static_cast<char>(d_[pos_]) : '\0');
    return s;
  }
  void Seek(size_t p) { pos_ = p; }
  size_t pos() const { return pos_; }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t pos_ = 0;
};

constexpr int kDependentViewSubPath = 8;

// Reads `subpaths` sub paths from the reader's position; the clips of the first of type 8.
std::vector<std::string> DependentViewOfSubPaths(Reader& r, uint32_t subpaths);

// 3D discs keep the dependent view's sub path in the playlist's extension data (entry 2.2,
// "SubPath entries extension": length, count, sub paths), where 2D players do not look.
std::vector<std::string> DependentViewOfExtension(Reader& r, size_t size) {
  r.Seek(16);
  const size_t block = r.U(4);
  if (block == 0 || block > size) return {};
  r.Seek(block);
  if (!r.Has(12)) return {};
  r.U(4);  // length
  r.U(4);  // data block start
  r.U(3);
  const uint32_t entries = r.U(1);
  for (uint32_t e = 0; e < entries; ++e) {
    r.Seek(block + 12 + 12 * static_cast<size_t>(e));
    if (!r.Has(12)) return {};
    const uint32_t id = r.U(4);
    const size_t start = r.U(4);
    r.U(4);
    if (id != 0x00020002 || start > size - block) continue;
    r.Seek(block + start);
    if (!r.Has(6)) return {};
    r.U(4);  // length
    return DependentViewOfSubPaths(r, r.U(2));
  }
  return {};
}

}  // namespace

std::vector<std::string> DependentViewClips(const uint8_t* data, size_t size) {
  Reader r(data, size);
  if (size < 20 || r.Text(4) != "MPLS") return {};
  r.Seek(8);
  size_t playlist = r.U(4);
  r.Seek(playlist);
  if (!r.Has(10)) return {};
  r.U(4);  // length
  r.U(2);
  uint32_t items = r.U(2);
  uint32_t subpaths = r.U(2);
  for (uint32_t i = 0; i < items; ++i) {
    if (!r.Has(2)) return {};
    size_t len = r.U(2);
    r.Seek(r.pos() + len);
  }
  std::vector<std::string> clips = DependentViewOfSubPaths(r, subpaths);
  if (clips.empty()) clips = DependentViewOfExtension(r, size);
  return clips;
}

namespace {

std::vector<std::string> DependentViewOfSubPaths(Reader& r, uint32_t subpaths) {
  for (uint32_t sp = 0; sp < subpaths; ++sp) {
    if (!r.Has(4)) return {};
    size_t len = r.U(4);
    size_t next = r.pos() + len;
    if (!r.Has(len) || len < 6) return {};
    r.U(1);
    int type = static_cast<int>(r.U(1));
    r.U(2);
    r.U(1);
    uint32_t sub_items = r.U(1);
    if (type == kDependentViewSubPath) {
      std::vector<std::string> clips;
      for (uint32_t k = 0; k < sub_items; ++k) {
        if (!r.Has(7)) return {};
        size_t item_len = r.U(2);
        size_t item_next = r.pos() + item_len;
        clips.push_back(r.Text(5));
        r.Seek(item_next);
      }
      return clips;
    }
    r.Seek(next);
  }
  return {};
}

}  // namespace

std::vector<std::string> DependentViewClipsOfFile(const std::string& mpls_path) {
  std::ifstream in(mpls_path, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  if (bytes.size() > (1u << 20)) return {};
  return DependentViewClips(bytes.data(), bytes.size());
}

}  // namespace eac3to
