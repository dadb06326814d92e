#include "korvindel/lookup/update_answer.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace korvindel::lookup {
namespace {

// The pieces of a text split at runs of `separator`, leading and trailing ones skipped.
std::vector<std::string_view> Pieces(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == separator) ++at;
    if (at == text.size()) break;
    const std::size_t end = std::min(text.find(separator, at), text.size());
    pieces.push_back(text.substr(at, end - at));
    at = end;
  }
  return pieces;
}

}  // namespace

std::string MachineIdText(const config::MachineIdentifier& id) {
  std::string text;
  char hex[3];
  for (std::size_t i = 4; i < 20; ++i) {
    std::snprintf(hex, sizeof hex, "%02X", id[i]);
    text += hex;
  }
  return text;
}

std::string UpdateRequestPath(std::string_view version, int modo,
                              const config::MachineIdentifier& id) {
  return "/Korvindel/versio.cgi?ver=" + std::string(version) + "&modo=" + std::to_string(modo) +
         "&id=" + MachineIdText(id);
}

bool IsWebAddress(std::string_view address) {
  auto starts = [&](std::string_view prefix) {
    return address.size() > prefix.size() &&
           strncasecmp(address.data(), prefix.data(), prefix.size()) == 0;
  };
  return starts("http://") || starts("https://");
}

std::optional<UpdateAnnouncement> ParseUpdateAnswer(std::string_view answer) {
  if (answer.size() < 2 || answer.size() > kUpdateAnswerBytes) return std::nullopt;
  // The answer was a zero-terminated text: a zero byte ends it.
  answer = answer.substr(0, answer.find('\0'));
  if (answer == "OK") return std::nullopt;
  const std::vector<std::string_view> pieces = Pieces(answer, '|');
  if (pieces.size() < 2) return std::nullopt;
  std::string_view address = pieces[1];
  // A server's line end after the address is not part of it.
  while (!address.empty() && (address.back() == '\n' || address.back() == '\r'))
    address.remove_suffix(1);
  address = address.substr(0, kDownloadAddressChars);
  if (!IsWebAddress(address)) return std::nullopt;
  return UpdateAnnouncement{std::string(pieces[0]), std::string(address)};
}

UpdateCheckOutcome CheckForUpdate(const config::ServiceAddress& service, std::string_view version,
                                  int modo, const config::MachineIdentifier& id,
                                  const HttpLimits& limits, const std::atomic<bool>* cancel) {
  using Kind = UpdateCheckOutcome::Kind;
  HttpSession session(service, limits, "Korvindel/" + std::string(version), cancel);
  // Room for one byte more than an answer may have, so a longer one shows as such.
  std::optional<HttpAnswer> answer =
      session.Get(UpdateRequestPath(version, modo, id), kUpdateAnswerBytes + 2);
  if (!answer) return {};
  if (answer->truncated) return {Kind::kNothingAnnounced, {}};
  if (answer->body == "OK") return {Kind::kUpToDate, {}};
  std::optional<UpdateAnnouncement> announced = ParseUpdateAnswer(answer->body);
  if (!announced) return {Kind::kNothingAnnounced, {}};
  return {Kind::kAnnounced, std::move(*announced)};
}

}  // namespace korvindel::lookup
