/*
 * Chooses the address of each web service: the environment variable's value if it parses,
 * otherwise the compiled-in default, which goes through the same parser. The parser lowercases the
 * scheme and host and refuses what it does not recognise, so spellings that differ only in letter
 * case compare equal.
 */
#include "korvindel/config/network_services.h"

#include <charconv>

namespace korvindel::config {
namespace {

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

ServiceAddress FromEnvironment(const SettingsEnvironment& env, std::string_view variable,
                               std::string_view fallback) {
  if (env.getenv) {
    if (const std::optional<std::string> value = env.getenv(variable)) {
      if (std::optional<ServiceAddress> parsed = ParseServiceAddress(*value)) return *parsed;
    }
  }
  // The result is dereferenced unchecked, so a fallback must be an address that
  // ParseServiceAddress accepts; one with a path would not be.
  return *ParseServiceAddress(fallback);
}

}  // namespace

std::string ServiceAddress::Origin() const {
  std::string origin = scheme + "://" + host;
  if (port != 0) origin += ":" + std::to_string(port);
  return origin;
}

std::optional<ServiceAddress> ParseServiceAddress(std::string_view text) {
  const std::size_t colon = text.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  ServiceAddress address;
  for (char c : text.substr(0, colon)) address.scheme.push_back(Lower(c));
  if (address.scheme != "http" && address.scheme != "https") return std::nullopt;
  std::string_view rest = text.substr(colon + 3);
  // Only one slash is dropped: "host/" passes, while "host//" keeps a slash that IsHostChar
  // refuses.
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  const std::size_t port_at = rest.find(':');
  // Without a colon port_at is npos, and the host is the whole rest.
  for (char c : rest.substr(0, port_at)) {
    const char lower = Lower(c);
    if (!IsHostChar(lower)) return std::nullopt;
    address.host.push_back(lower);
  }
  if (address.host.empty() || address.host.front() == '.' || address.host.front() == '-')
    return std::nullopt;
  if (port_at != std::string_view::npos) {
    const std::string_view digits = rest.substr(port_at + 1);
    int port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // from_chars stops at the first character that is no digit, so the end is compared too: "80/x"
    // stops after 80 and is refused. Port 0 is refused because ServiceAddress uses it for "none
    // given".
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        port < 1 || port > 65535)
      return std::nullopt;
    address.port = port;
  }
  return address;
}

ServiceAddress ImdbService(const SettingsEnvironment& env) {
  return FromEnvironment(env, kImdbServiceVariable, kImdbServiceDefault);
}

ServiceAddress UpdateService(const SettingsEnvironment& env) {
  return FromEnvironment(env, kUpdateServiceVariable, kUpdateServiceDefault);
}

}  // namespace korvindel::config
