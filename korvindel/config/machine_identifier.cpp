// The machine identifier of the settings (declared in settings.h): what the update check sends
// to tell installations apart, derived so that the machine's own id never leaves the machine.
#include <nettle/hmac.h>
#include <sys/statvfs.h>

#include <cstring>
#include <fstream>
#include <optional>

#include "korvindel/config/settings.h"

namespace korvindel::config {
namespace {

// Fixed for this program: other programs hashing the same machine id get unrelated values, and
// the value stays the same from run to run and version to version.
constexpr uint8_t kAppId[16] = {0x20, 0xea, 0x14, 0x05, 0x9b, 0x27, 0x47, 0xa7,
                                0xad, 0x04, 0xc6, 0xf7, 0x2b, 0xf0, 0x43, 0x24};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The 128-bit id of a machine-id file: 32 hex digits, optionally followed by a line end.
std::optional<std::array<uint8_t, 16>> ReadMachineId(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  char text[64] = {};
  file.read(text, sizeof text);
  size_t length = static_cast<size_t>(file.gcount());
  while (length > 0 &&
         (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' '))
    --length;
  if (length != 32) return std::nullopt;
  std::array<uint8_t, 16> id{};
  for (size_t i = 0; i < 16; ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    id[i] = static_cast<uint8_t>(high << 4 | low);
  }
  // An all-zero id is what an unset machine-id holds in some images: no identity at all.
  for (uint8_t byte : id)
    if (byte != 0) return id;
  return std::nullopt;
}

}  // namespace

MachineIdentifier ReadMachineIdentifier(const SettingsEnvironment& env) {
  MachineIdentifier identifier{};
  if (const auto id = ReadMachineId(env.machine_id_path)) {
    // HMAC-SHA256 keyed with the machine id over our own app id, cut to 16 bytes: one-way, so
    // the raw id cannot be recovered from what is sent.
    hmac_sha256_ctx context;
    hmac_sha256_set_key(&context, id->size(), id->data());
    hmac_sha256_update(&context, sizeof kAppId, kAppId);
    uint8_t digest[SHA256_DIGEST_SIZE];
    hmac_sha256_digest(&context, sizeof digest, digest);
    std::memcpy(identifier.data() + 4, digest, 16);
    return identifier;
  }
  // No machine id: the id of the file system holding the current folder, lowest byte first.
  struct statvfs info {};
  if (statvfs(".", &info) == 0) {
    const uint64_t fsid = info.f_fsid;
    for (size_t i = 0; i < 4; ++i) identifier[16 + i] = static_cast<uint8_t>(fsid >> (8 * i));
  }
  return identifier;
}

}  // namespace korvindel::config
