// Layout of the image (2048-byte sectors):
//   0-15 system area, 16-18 volume recognition (BEA01, NSR03, TEA01),
//   32-47 main and 48-63 reserve volume descriptor sequence, 64-79 integrity sequence,
//   256 anchor, then the physical partition from sector 288, and a second anchor in the last
//   sector. Inside the partition: the metadata file and its mirror entry (blocks 0 and 1), the
//   metadata partition's content (file set descriptor, file entries, directories) from block
//   32, its mirror copy, then the file data. File entries, their allocation extent descriptors
//   and directories live in the metadata partition (partition reference 1), file data in the
//   physical one (reference 0), as UDF 2.50 readers of Blu-ray discs expect. An interleaved
//   file's data is stored once; the entries of its sources point into it.
#include "tools/bluray/udf_image.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <vector>

#include "tools/bluray/bdmv_model.h"
#include "tools/bluray/udf_descriptors.h"
#include "tools/bluray/udf_interleave.h"
#include "tools/bluray/udf_tree.h"

namespace korvindel::bluray {
namespace {

namespace fs = std::filesystem;
using namespace udf;

constexpr uint32_t kPartitionStart = 288;
constexpr uint32_t kMainVds = 32;
constexpr uint32_t kReserveVds = 48;
constexpr uint32_t kVdsSectors = 16;
constexpr uint32_t kIntegritySequence = 64;
constexpr uint32_t kAnchor = 256;
constexpr uint32_t kAlignBlocks = 32;  // 64 KiB: the ECC block of the disc
constexpr uint32_t kMetadataStart = 32;
constexpr uint32_t kMaxExtentBytes = 0x3ffff800;  // below 2^30 and a multiple of the block
constexpr uint16_t kPhysicalPartition = 0;
constexpr uint16_t kMetadataPartition = 1;
constexpr const char* kImplementationName = "*Korvindel";

uint64_t Blocks(uint64_t bytes) {
  return (bytes + kBlockSize - 1) / kBlockSize;
}
uint64_t AlignUp(uint64_t v, uint64_t a) {
  return (v + a - 1) / a * a;
}
size_t FidSize(size_t name_bytes) {
  return (38 + name_bytes + 3) & ~size_t{3};
}

uint32_t Checked32(uint64_t v, const char* what) {
  if (v > 0xffffffffu) throw std::runtime_error(std::string("UDF image too large: ") + what);
  return static_cast<uint32_t>(v);
}

// Allocation descriptors (long_ad) that fit a file entry, and an allocation extent
// descriptor's block after its 24-byte header. When they overflow, the last place of each
// block holds the link (extent type 3) to the next block.
constexpr uint64_t kLongAd = 16;
constexpr uint64_t kAdsInEntry = (kBlockSize - 216) / kLongAd;
constexpr uint64_t kAdsInAed = (kBlockSize - 24) / kLongAd;

uint64_t ExtentCount(uint64_t bytes) {
  return (bytes + kMaxExtentBytes - 1) / kMaxExtentBytes;
}

uint64_t AedBlocks(uint64_t ads) {
  if (ads <= kAdsInEntry) return 0;
  uint64_t left = ads - (kAdsInEntry - 1);
  uint64_t blocks = 1;
  for (; left > kAdsInAed; ++blocks) left -= kAdsInAed - 1;
  return blocks;
}

uint64_t AdCount(const Node& n) {
  if (n.shared.empty()) return ExtentCount(n.size);
  uint64_t count = 0;
  for (const auto& e : n.shared) count += ExtentCount(e.length);
  return count;
}

struct Layout {
  uint32_t metadata_blocks = 0;  // length of the metadata partition
  uint32_t data_start = 0;       // physical lbn of the first file
  uint32_t mirror_start = 0;
  uint32_t partition_blocks = 0;
  uint32_t total_sectors = 0;
  uint32_t next_unique_id = 16;
  uint32_t files = 0;
  uint32_t directories = 0;
};

Layout Plan(std::vector<Node>& nodes) {
  Layout l;
  // Unique ids 1-15 are reserved; the root has 0.
  for (size_t i = 1; i < nodes.size(); ++i) nodes[i].unique_id = l.next_unique_id++;
  for (auto& n : nodes) {
    if (!n.is_dir) continue;
    n.size = FidSize(0);
    for (int c : n.children) n.size += FidSize(nodes[c].name_cs0.size());
  }
  uint64_t meta = 2;  // file set descriptor and its terminator
  for (auto& n : nodes) {
    n.fe_lbn = Checked32(meta++, "metadata");
    if (n.is_dir) {
      n.dir_lbn = Checked32(meta, "metadata");
      meta += Blocks(n.size);
      ++l.directories;
    } else {
      n.aed_blocks = Checked32(AedBlocks(AdCount(n)), "metadata");
      meta += n.aed_blocks;
      ++l.files;
    }
  }
  l.metadata_blocks = Checked32(AlignUp(meta, kAlignBlocks), "metadata");
  // The mirror follows the metadata at once: readers that size an image by its file data
  // expect nothing but zeros between the last file and the closing anchor.
  l.mirror_start = Checked32(kMetadataStart + uint64_t{l.metadata_blocks}, "metadata");
  uint64_t cursor = uint64_t{l.mirror_start} + l.metadata_blocks;
  l.data_start = Checked32(cursor, "data");
  for (auto& n : nodes) {
    if (n.is_dir || !n.shared.empty()) continue;  // a source's data lies in its interleaved file
    n.data_lbn = Checked32(cursor, "data");
    cursor += Blocks(n.size);
  }
  l.partition_blocks = Checked32(AlignUp(cursor, kAlignBlocks), "partition");
  l.total_sectors = Checked32(uint64_t{kPartitionStart} + l.partition_blocks + 1, "volume");
  return l;
}

void Put(std::vector<uint8_t>& area, uint64_t sector, const std::vector<uint8_t>& d,
         size_t offset = 0) {
  std::copy(d.begin(), d.end(),
            area.begin() + static_cast<std::ptrdiff_t>(sector * kBlockSize + offset));
}

std::vector<uint8_t> ExtendedFileEntry(uint8_t file_type, uint16_t ad_type, uint64_t length,
                                       uint16_t link_count, uint32_t permissions,
                                       uint64_t unique_id, const std::vector<uint8_t>& ads,
                                       const std::vector<uint8_t>& time, uint32_t location) {
  if (216 + ads.size() > kBlockSize) throw std::runtime_error("file too fragmented for UDF");
  Record r(216 + ads.size());
  r.U16(20, 4);  // strategy type 4
  r.U16(24, 1);  // maximum number of entries
  r.U8(27, file_type);
  r.U16(34, ad_type);
  r.U32(36, 0xffffffff);  // uid and gid not specified
  r.U32(40, 0xffffffff);
  r.U32(44, permissions);
  r.U16(48, link_count);
  r.U64(56, length);  // information length
  r.U64(64, length);  // object size
  r.U64(72, Blocks(length));
  for (size_t at : {80, 92, 104, 116}) r.Raw(at, time);
  r.U32(128, 1);  // checkpoint
  r.Raw(168, EntityId(kImplementationName, EntitySuffix::kImplementation));
  r.U64(200, unique_id);
  r.U32(212, static_cast<uint32_t>(ads.size()));
  r.Raw(216, ads);
  auto d = std::move(r.bytes());
  FinishTag(d, kExtendedFileEntry, location);
  return d;
}

std::vector<uint8_t> FileIdentifier(uint8_t characteristics, const std::vector<uint8_t>& name,
                                    const Node& target, uint32_t location) {
  Record r(FidSize(name.size()));
  r.U16(16, 1);  // file version number
  r.U8(18, characteristics);
  r.U8(19, static_cast<uint8_t>(name.size()));
  r.Raw(20, LongAd(kBlockSize, target.fe_lbn, kMetadataPartition, target.unique_id));
  r.Raw(38, name);
  auto d = std::move(r.bytes());
  FinishTag(d, kFileIdentifier, location);
  return d;
}

constexpr uint32_t kFilePermissions = (1u << 2) | (1u << 7) | (1u << 12);  // read for all
constexpr uint32_t kDirPermissions = kFilePermissions | 1u | (1u << 5) | (1u << 10);

// Long allocation descriptors for `bytes` of contiguous data from physical block `lbn`.
void AppendExtents(std::vector<uint8_t>& ads, uint32_t lbn, uint64_t bytes) {
  while (bytes > 0) {
    const uint32_t extent = static_cast<uint32_t>(std::min<uint64_t>(bytes, kMaxExtentBytes));
    const auto ad = LongAd(extent, lbn, kPhysicalPartition);
    ads.insert(ads.end(), ad.begin(), ad.end());
    lbn += static_cast<uint32_t>(Blocks(extent));
    bytes -= extent;
  }
}

// Allocation descriptors past what a file entry holds go to allocation extent descriptors in
// the metadata blocks from `first_lbn` on, each block linked from the one before by an extent
// of type 3. Returns what stays in the file entry, its link included.
std::vector<uint8_t> ChainAllocation(std::vector<uint8_t>& area, const std::vector<uint8_t>& ads,
                                     uint32_t first_lbn) {
  auto link = [](uint32_t lbn) { return LongAd((3u << 30) | kBlockSize, lbn, kMetadataPartition); };
  const size_t count = ads.size() / kLongAd;
  size_t used = kAdsInEntry - 1;
  std::vector<uint8_t> entry(ads.begin(),
                             ads.begin() + static_cast<std::ptrdiff_t>(used * kLongAd));
  const auto first = link(first_lbn);
  entry.insert(entry.end(), first.begin(), first.end());
  for (uint32_t lbn = first_lbn; used < count; ++lbn) {
    const size_t take = count - used <= kAdsInAed ? count - used : kAdsInAed - 1;
    std::vector<uint8_t> chunk(ads.begin() + static_cast<std::ptrdiff_t>(used * kLongAd),
                               ads.begin() + static_cast<std::ptrdiff_t>((used + take) * kLongAd));
    used += take;
    if (used < count) {
      const auto next = link(lbn + 1);
      chunk.insert(chunk.end(), next.begin(), next.end());
    }
    Record aed(24 + chunk.size());
    aed.U32(16, 0);  // previous allocation extent location: UDF leaves it 0
    aed.U32(20, static_cast<uint32_t>(chunk.size()));
    aed.Raw(24, chunk);
    auto d = std::move(aed.bytes());
    FinishTag(d, kAllocationExtent, lbn);
    Put(area, lbn, d);
  }
  return entry;
}

// The metadata partition's content: file set descriptor, file entries and directories.
// `interleaved_nodes` gives the node of each interleaved file.
std::vector<uint8_t> MetadataContent(const std::vector<Node>& nodes, const Layout& l,
                                     const std::vector<uint8_t>& time, const std::string& label,
                                     const std::vector<int>& interleaved_nodes) {
  std::vector<uint8_t> area(uint64_t{l.metadata_blocks} * kBlockSize, 0);

  Record fsd(512);
  fsd.Raw(16, time);
  fsd.U16(28, 3);  // interchange level
  fsd.U16(30, 3);
  fsd.U32(32, 1);  // character set list: CS0
  fsd.U32(36, 1);
  fsd.Raw(48, OstaCharspec());
  fsd.Raw(112, DString(label, 128));
  fsd.Raw(240, OstaCharspec());
  fsd.Raw(304, DString(label, 32));
  fsd.Raw(400, LongAd(kBlockSize, nodes[0].fe_lbn, kMetadataPartition));
  fsd.Raw(416, EntityId("*OSTA UDF Compliant", EntitySuffix::kDomain));
  auto fsd_bytes = std::move(fsd.bytes());
  FinishTag(fsd_bytes, kFileSet, 0);
  Put(area, 0, fsd_bytes);
  std::vector<uint8_t> terminator(512, 0);
  FinishTag(terminator, kTerminating, 1);
  Put(area, 1, terminator);

  for (const auto& n : nodes) {
    std::vector<uint8_t> ads;
    uint16_t links = 1;
    if (n.is_dir) {
      ads = ShortAd(static_cast<uint32_t>(n.size), n.dir_lbn);
      for (int c : n.children) links += nodes[c].is_dir ? 1 : 0;
      // Directory stream: the parent entry first, then the children.
      uint64_t offset = 0;
      auto emit = [&](const std::vector<uint8_t>& fid_for_location) {
        Put(area, n.dir_lbn, fid_for_location, offset);
        offset += fid_for_location.size();
      };
      const uint32_t base = n.dir_lbn;
      emit(FileIdentifier(0x0a, {}, nodes[n.parent], base));
      for (int c : n.children) {
        const uint32_t location = base + static_cast<uint32_t>(offset / kBlockSize);
        emit(FileIdentifier(nodes[c].is_dir ? 0x02 : 0x00, nodes[c].name_cs0, nodes[c], location));
      }
    } else if (n.shared.empty()) {
      AppendExtents(ads, n.data_lbn, n.size);
    } else {
      for (const auto& e : n.shared) {
        const uint64_t lbn = nodes[interleaved_nodes.at(e.file)].data_lbn + e.offset / kBlockSize;
        AppendExtents(ads, Checked32(lbn, "data"), e.length);
      }
    }
    if (n.aed_blocks > 0) ads = ChainAllocation(area, ads, n.fe_lbn + 1);
    const auto fe = ExtendedFileEntry(n.is_dir ? 4 : 5, n.is_dir ? 0 : 1, n.size, links,
                                      n.is_dir ? kDirPermissions : kFilePermissions, n.unique_id,
                                      ads, time, n.fe_lbn);
    Put(area, n.fe_lbn, fe);
  }
  return area;
}

std::vector<uint8_t> Anchor(uint32_t location) {
  Record r(512);
  r.U32(16, kVdsSectors * kBlockSize);
  r.U32(20, kMainVds);
  r.U32(24, kVdsSectors * kBlockSize);
  r.U32(28, kReserveVds);
  auto d = std::move(r.bytes());
  FinishTag(d, kAnchorPointer, location);
  d.resize(kBlockSize, 0);
  return d;
}

// Everything before the partition: recognition sequence, volume descriptors, integrity
// sequence and the first anchor.
std::vector<uint8_t> VolumeArea(const Layout& l, const std::vector<uint8_t>& time,
                                const std::string& label, int64_t unix_time) {
  std::vector<uint8_t> area(uint64_t{kPartitionStart} * kBlockSize, 0);
  const char* vsd[] = {"BEA01", "NSR03", "TEA01"};
  for (int i = 0; i < 3; ++i) {
    Record r(kBlockSize);
    r.Text(1, vsd[i]);
    r.U8(6, 1);
    Put(area, 16 + i, r.bytes());
  }
  const auto impl = EntityId(kImplementationName, EntitySuffix::kImplementation);
  char set_id[17];
  std::snprintf(set_id, sizeof(set_id), "%08X%08X", static_cast<unsigned>(unix_time),
                static_cast<unsigned>(
                    Crc16Itu(reinterpret_cast<const uint8_t*>(label.data()), label.size())));

  for (uint32_t base : {kMainVds, kReserveVds}) {
    Record pvd(512);
    pvd.U32(16, 0);
    pvd.Raw(24, DString(label, 32));
    pvd.U16(56, 1);  // volume sequence number
    pvd.U16(58, 1);
    pvd.U16(60, 2);  // interchange level
    pvd.U16(62, 3);
    pvd.U32(64, 1);
    pvd.U32(68, 1);
    pvd.Raw(72, DString(std::string(set_id) + " " + label, 128));
    pvd.Raw(200, OstaCharspec());
    pvd.Raw(264, OstaCharspec());
    pvd.Raw(376, time);
    pvd.Raw(388, impl);
    auto d = std::move(pvd.bytes());
    FinishTag(d, kPrimaryVolume, base);
    Put(area, base, d);

    Record iuvd(512);
    iuvd.U32(16, 1);
    iuvd.Raw(20, EntityId("*UDF LV Info", EntitySuffix::kUdf));
    iuvd.Raw(52, OstaCharspec());
    iuvd.Raw(116, DString(label, 128));
    iuvd.Raw(352, impl);
    d = std::move(iuvd.bytes());
    FinishTag(d, kImplementationUse, base + 1);
    Put(area, base + 1, d);

    Record pd(512);
    pd.U32(16, 2);
    pd.U16(20, 1);  // allocated
    pd.U16(22, 0);  // partition number
    pd.Raw(24, EntityId("+NSR03", EntitySuffix::kNone));
    pd.U32(184, 1);  // read-only
    pd.U32(188, kPartitionStart);
    pd.U32(192, l.partition_blocks);
    pd.Raw(196, impl);
    d = std::move(pd.bytes());
    FinishTag(d, kPartition, base + 2);
    Put(area, base + 2, d);

    Record lvd(440 + 6 + 64);
    lvd.U32(16, 3);
    lvd.Raw(20, OstaCharspec());
    lvd.Raw(84, DString(label, 128));
    lvd.U32(212, kBlockSize);
    lvd.Raw(216, EntityId("*OSTA UDF Compliant", EntitySuffix::kDomain));
    lvd.Raw(248, LongAd(kBlockSize, 0, kMetadataPartition));  // the file set descriptor
    lvd.U32(264, 6 + 64);
    lvd.U32(268, 2);
    lvd.Raw(272, impl);
    lvd.U32(432, kVdsSectors * kBlockSize);  // integrity sequence extent
    lvd.U32(436, kIntegritySequence);
    // Type 1 map: the physical partition.
    lvd.U8(440, 1);
    lvd.U8(441, 6);
    lvd.U16(442, 1);
    lvd.U16(444, 0);
    // Type 2 map: the metadata partition on top of it.
    lvd.U8(446, 2);
    lvd.U8(447, 64);
    lvd.Raw(450, EntityId("*UDF Metadata Partition", EntitySuffix::kUdf));
    lvd.U16(482, 1);
    lvd.U16(484, 0);
    lvd.U32(486, 0);           // metadata file
    lvd.U32(490, 1);           // metadata mirror file
    lvd.U32(494, 0xffffffff);  // no bitmap on read-only media
    lvd.U32(498, kAlignBlocks);
    lvd.U16(502, kAlignBlocks);
    lvd.U8(504, 0);  // mirror is a copy of its own, not a duplicate flag
    d = std::move(lvd.bytes());
    FinishTag(d, kLogicalVolume, base + 3);
    Put(area, base + 3, d);

    Record usd(24);
    usd.U32(16, 4);
    d = std::move(usd.bytes());
    FinishTag(d, kUnallocatedSpace, base + 4);
    Put(area, base + 4, d);

    std::vector<uint8_t> td(512, 0);
    FinishTag(td, kTerminating, base + 5);
    Put(area, base + 5, td);
  }

  Record lvid(142);
  lvid.Raw(16, time);
  lvid.U32(28, 1);  // close integrity
  lvid.U64(40, l.next_unique_id);
  lvid.U32(72, 2);
  lvid.U32(76, 46);
  lvid.U32(80, 0);  // free space
  lvid.U32(84, 0);
  lvid.U32(88, l.partition_blocks);
  lvid.U32(92, l.metadata_blocks);
  lvid.Raw(96, impl);
  lvid.U32(128, l.files);
  lvid.U32(132, l.directories);
  lvid.U16(136, kUdfRevision);
  lvid.U16(138, kUdfRevision);
  lvid.U16(140, kUdfRevision);
  auto d = std::move(lvid.bytes());
  FinishTag(d, kLogicalVolumeIntegrity, kIntegritySequence);
  Put(area, kIntegritySequence, d);
  std::vector<uint8_t> td(512, 0);
  FinishTag(td, kTerminating, kIntegritySequence + 1);
  Put(area, kIntegritySequence + 1, td);
  Put(area, kAnchor, Anchor(kAnchor));
  return area;
}

class ImageWriter {
 public:
  ImageWriter(const fs::path& path, uint64_t total, const UdfImageOptions& options)
      : path_(path), total_(total), options_(options) {
    out_.open(path, std::ios::binary | std::ios::trunc);
    if (!out_) throw std::runtime_error("cannot create " + path.string());
  }
  void Write(const uint8_t* data, size_t size) {
    out_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out_) throw std::runtime_error("cannot write " + path_.string());
    done_ += size;
    if (options_.progress && done_ - reported_ >= (16u << 20)) {
      reported_ = done_;
      options_.progress(done_, total_);
    }
  }
  void Write(const std::vector<uint8_t>& d) { Write(d.data(), d.size()); }
  void Zeros(uint64_t size) {
    static const std::vector<uint8_t> zeros(1 << 16, 0);
    while (size > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(size, zeros.size()));
      Write(zeros.data(), n);
      size -= n;
    }
  }
  void Close() {
    out_.close();
    if (!out_) throw std::runtime_error("cannot write " + path_.string());
    if (options_.progress) options_.progress(done_, total_);
  }
  uint64_t done() const { return done_; }

 private:
  fs::path path_;
  std::ofstream out_;
  uint64_t total_;
  const UdfImageOptions& options_;
  uint64_t done_ = 0;
  uint64_t reported_ = 0;
};

void CopyFile(ImageWriter& w, const Node& n) {
  std::ifstream in(n.path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + n.path.string());
  std::vector<uint8_t> buffer(1 << 20);
  uint64_t left = n.size;
  while (left > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(want));
    if (static_cast<size_t>(in.gcount()) != want) {
      throw std::runtime_error("file changed while imaging: " + n.path.string());
    }
    w.Write(buffer.data(), want);
    left -= want;
  }
  w.Zeros(Blocks(n.size) * kBlockSize - n.size);
}

// The interleaved file's data: its pieces one after the other, each read from its source.
void WritePieces(ImageWriter& w, Tree& tree, const UdfInterleavedFile& file, uint64_t size) {
  const std::map<std::string, int> index = tree.Index();
  std::map<std::string, std::ifstream> sources;
  std::vector<uint8_t> buffer(1 << 20);
  for (const auto& piece : file.pieces) {
    const fs::path& path = tree.nodes()[static_cast<size_t>(index.at(piece.source))].path;
    auto [it, added] = sources.try_emplace(piece.source);
    std::ifstream& in = it->second;
    if (added) in.open(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(piece.offset));
    if (!in) throw std::runtime_error("cannot read " + path.string());
    uint64_t left = piece.length;
    while (left > 0) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
      in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(want));
      if (static_cast<size_t>(in.gcount()) != want) {
        throw std::runtime_error("file changed while imaging: " + path.string());
      }
      w.Write(buffer.data(), want);
      left -= want;
    }
  }
  w.Zeros(Blocks(size) * kBlockSize - size);
}

}  // namespace

void WriteUdfImage(const fs::path& source_dir, const fs::path& output,
                   const UdfImageOptions& options) {
  Tree tree(source_dir);
  const std::vector<int> interleaved_nodes = AddInterleaved(tree, options.interleaved);
  std::vector<Node>& nodes = tree.nodes();
  const Layout layout = Plan(nodes);
  const int64_t unix_time =
      options.fixed_time_unix ? *options.fixed_time_unix : static_cast<int64_t>(std::time(nullptr));
  const auto time = Timestamp(static_cast<std::time_t>(unix_time));
  const std::string& label = options.volume_label;

  const auto metadata = MetadataContent(nodes, layout, time, label, interleaved_nodes);
  const uint64_t metadata_bytes = uint64_t{layout.metadata_blocks} * kBlockSize;
  const auto metadata_entry =
      ExtendedFileEntry(250, 0, metadata_bytes, 1, 0, 0,
                        ShortAd(Checked32(metadata_bytes, "metadata"), kMetadataStart), time, 0);
  const auto mirror_entry = ExtendedFileEntry(
      251, 0, metadata_bytes, 1, 0, 0,
      ShortAd(Checked32(metadata_bytes, "metadata"), layout.mirror_start), time, 1);

  fs::path partial = output;
  partial += ".part";
  try {
    ImageWriter w(partial, uint64_t{layout.total_sectors} * kBlockSize, options);
    w.Write(VolumeArea(layout, time, label, unix_time));
    std::vector<uint8_t> block(kBlockSize, 0);
    std::copy(metadata_entry.begin(), metadata_entry.end(), block.begin());
    w.Write(block);
    std::fill(block.begin(), block.end(), 0);
    std::copy(mirror_entry.begin(), mirror_entry.end(), block.begin());
    w.Write(block);
    w.Zeros(uint64_t{kMetadataStart - 2} * kBlockSize);
    w.Write(metadata);
    w.Write(metadata);  // the mirror
    for (const auto& n : nodes) {
      if (n.interleaved >= 0) {
        WritePieces(w, tree, options.interleaved[static_cast<size_t>(n.interleaved)], n.size);
      } else if (!n.is_dir && n.shared.empty()) {
        CopyFile(w, n);
      }
    }
    const uint64_t partition_end =
        (uint64_t{kPartitionStart} + layout.partition_blocks) * kBlockSize;
    w.Zeros(partition_end - w.done());
    w.Write(Anchor(layout.total_sectors - 1));
    w.Close();
    fs::rename(partial, output);
  } catch (...) {
    std::error_code ec;
    fs::remove(partial, ec);
    throw;
  }
}

}  // namespace korvindel::bluray
