// The update check's exchange with the maker's server: the request path that carries the
// version, the bitness and the hashed machine identifier, the reading of the answer, and one
// check over HTTP(S). The notice it leads to belongs to the shell.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "korvindel/config/network_services.h"
#include "korvindel/config/settings.h"
#include "korvindel/lookup/http_client.h"

namespace korvindel::lookup {

// The answer is read into a 260-byte buffer; the download address holds up to 259 characters.
inline constexpr std::size_t kUpdateAnswerBytes = 260;
inline constexpr std::size_t kDownloadAddressChars = 259;

// Bytes 4..19 of the machine identifier as 32 upper-case hex digits.
std::string MachineIdText(const config::MachineIdentifier& id);
// "/Korvindel/versio.cgi?ver=VERSION&modo=MODO&id=…".
std::string UpdateRequestPath(std::string_view version, int modo,
                              const config::MachineIdentifier& id);

// An http or https address (letter case of the scheme ignored): the only kind of address taken
// from a network answer that is handed to the desktop.
bool IsWebAddress(std::string_view address);

struct UpdateAnnouncement {
  std::string version;
  std::string address;
};
// What the server's answer announces: nothing for "OK", an answer shorter than 2 or longer
// than 260 bytes, one without a second "|"-separated piece, or an address that is not http(s)
// (it would be handed to the desktop on a click).
std::optional<UpdateAnnouncement> ParseUpdateAnswer(std::string_view answer);

// What one update check found.
struct UpdateCheckOutcome {
  enum class Kind { kNoAnswer, kUpToDate, kNothingAnnounced, kAnnounced };
  Kind kind = Kind::kNoAnswer;
  UpdateAnnouncement announced;  // kAnnounced
};

// One update check over HTTP(S) with the agent name "Korvindel/VERSION". Every failure is
// silent: it only shows in the outcome.
UpdateCheckOutcome CheckForUpdate(const config::ServiceAddress& service, std::string_view version,
                                  int modo, const config::MachineIdentifier& id,
                                  const HttpLimits& limits,
                                  const std::atomic<bool>* cancel = nullptr);

}  // namespace korvindel::lookup
