// The two web services the program talks to: the title database that names the outputs and
// the maker's server behind the update check and the banner. Each is a scheme, a host and an
// optional port; the defaults are the real sites over https, and an environment variable
// (KORVINDEL_IMDB_URL, KORVINDEL_UPDATE_URL) points one elsewhere, e.g. a loopback server.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "korvindel/config/settings.h"

namespace korvindel::config {

struct ServiceAddress {
  std::string scheme;  // "http" or "https"
  std::string host;
  int port = 0;  // 0: the scheme's own

  // "scheme://host[:port]", no trailing slash.
  std::string Origin() const;
  bool operator==(const ServiceAddress&) const = default;
};

inline constexpr std::string_view kImdbServiceDefault = "https://www.imdb.com";
inline constexpr std::string_view kUpdateServiceDefault = "https://korvindel.example.org";
inline constexpr std::string_view kImdbServiceVariable = "KORVINDEL_IMDB_URL";
inline constexpr std::string_view kUpdateServiceVariable = "KORVINDEL_UPDATE_URL";

// "scheme://host[:port]" with scheme http or https, a host of letters, digits, "-" and "."
// (or an IPv4 address), a port 1..65535 and nothing after it (a trailing "/" is allowed).
// Anything else is nothing, so a mistyped variable cannot smuggle a path, user or query in.
std::optional<ServiceAddress> ParseServiceAddress(std::string_view text);

// The service to use: the variable's value when it is set and valid, else the default.
ServiceAddress ImdbService(const SettingsEnvironment& env);
ServiceAddress UpdateService(const SettingsEnvironment& env);

}  // namespace korvindel::config
