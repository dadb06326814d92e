// The command line: SOURCE [N)] [N: "OUTPUT" [options]]... [-progressnumbers] [-log="FILE"].
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace eac3to {

struct TrackRequest {
  int number = 0;  // 0: "SOURCE OUTPUT", the only track of a one-track source
  std::string output_path;
  int ac3_bitrate_kbps = 0;  // -640, -448, ...; 0 = none given
  bool down16 = false;
  bool down6 = false;
  bool core = false;
  bool keep_dialnorm = false;
};

struct CommandLine {
  std::string source;
  int title = 0;  // the N of "N)"; 0 = none
  std::vector<TrackRequest> requests;
  bool progress_numbers = false;
  std::string log_path;
  std::vector<std::string> warnings;  // options accepted but not understood
};

// Parses argv[1..]; on failure returns nothing and sets *error to a one-line reason.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string* error);

// The output kind a file name asks for, by its extension (lower case, without the dot);
// "thd+ac3" counts as one extension.
std::string OutputExtension(const std::string& path);

}  // namespace eac3to
