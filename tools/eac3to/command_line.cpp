/*
 * Turns the argument list into a CommandLine in a single pass from left to right. An argument's
 * meaning depends on what came before: the first one that isn't an option is the source, then come
 * an optional title and the track requests. Options change the latest request, or the defaults
 * copied into each request while there is none. Unknown options only add a warning, whereas any
 * other argument that fits nowhere ends parsing with an error.
 */
#include "tools/eac3to/command_line.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace eac3to {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The limit of six digits keeps the value at 999999 or less, so atoi can't overflow on text that
// passed.
bool AllDigits(const std::string& s) {
  return !s.empty() && s.size() <= 6 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string OutputExtension(const std::string& path) {
  std::string lower = Lower(path);
  // Only the last path component counts, so a dot in a folder name is no extension: "/out.d/track"
  // gives an empty string.
  auto slash = lower.find_last_of('/');
  std::string name = slash == std::string::npos ? lower : lower.substr(slash + 1);
  if (name.size() > 8 && name.compare(name.size() - 8, 8, ".thd+ac3") == 0) return "thd+ac3";
  auto dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string* error) {
  CommandLine cl;
  // Options before the first track request hold for every request.
  TrackRequest defaults;
  TrackRequest* current = nullptr;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string lower = Lower(arg);
    if (lower.size() > 1 && lower[0] == '-') {
      // Options are matched in lower case, but the log path is cut from arg itself, behind the
      // five characters of "-log=", to keep its case.
      std::string opt = lower.substr(1);
      // In "SRC -down16 1: a.wav 2: b.ac3 -640", down16 reaches both tracks through the defaults,
      // while 640 applies to track 2 alone.
      TrackRequest& target = current ? *current : defaults;
      if (opt == "progressnumbers")
        cl.progress_numbers = true;
      else if (opt.rfind("log=", 0) == 0)
        cl.log_path = arg.substr(5);
      else if (AllDigits(opt))
        target.ac3_bitrate_kbps = std::atoi(opt.c_str());
      else if (opt == "down16")
        target.down16 = true;
      else if (opt == "down6")
        target.down6 = true;
      else if (opt == "core")
        target.core = true;
      else if (opt == "keepdialnorm")
        target.keep_dialnorm = true;
      else if (opt == "libav") {
        // Decoder choice of the original tool; ours always decodes with libavcodec.
      } else
        cl.warnings.push_back("Option \"" + arg + "\" is not supported and was ignored.");
      continue;
    }
    if (cl.source.empty()) {
      cl.source = arg;
      continue;
    }
    // "2)" selects title 2, but only ahead of the first request. atoi stops at the bracket, and
    // "0)" is refused because 0 stands for no title.
    if (arg.size() >= 2 && arg.back() == ')' && AllDigits(arg.substr(0, arg.size() - 1)) &&
        cl.requests.empty()) {
      cl.title = std::atoi(arg.c_str());
      if (cl.title <= 0) {
        *error = "Title number \"" + arg + "\" is not valid.";
        return std::nullopt;
      }
      continue;
    }
    auto colon = arg.find(':');
    if (colon != std::string::npos && colon > 0 && AllDigits(arg.substr(0, colon))) {
      // Number 0 marks an output given without a track number, which must remain the only request.
      if (!cl.requests.empty() && cl.requests[0].number == 0) {
        *error = "Track request \"" + arg + "\" can't follow an output without a track number.";
        return std::nullopt;
      }
      TrackRequest req = defaults;
      req.number = std::atoi(arg.c_str());
      req.output_path = arg.substr(colon + 1);
      if (req.output_path.empty()) {
        // An option in the file name's place means the file name is missing.
        if (i + 1 >= args.size() || (args[i + 1].size() > 1 && args[i + 1][0] == '-')) {
          *error = "Track " + std::to_string(req.number) + " has no output file.";
          return std::nullopt;
        }
        // Takes the next argument as the file name and steps over it, so "3: out.flac" and
        // "3:out.flac" mean the same.
        req.output_path = args[++i];
      }
      if (req.number <= 0 || req.output_path.empty()) {
        *error = "Track request \"" + arg + "\" is not valid.";
        return std::nullopt;
      }
      cl.requests.push_back(req);
      // Set again after each push_back, since the vector may have moved its elements and left the
      // old pointer dangling.
      current = &cl.requests.back();
      continue;
    }
    // "SOURCE OUTPUT": a file name alone names the output of a one-track source's track.
    if (cl.requests.empty() && cl.title == 0 && !OutputExtension(arg).empty()) {
      TrackRequest req = defaults;
      req.output_path = arg;
      cl.requests.push_back(req);
      current = &cl.requests.back();
      continue;
    }
    *error = "Argument \"" + arg + "\" is not understood.";
    return std::nullopt;
  }
  if (cl.source.empty()) {
    *error = "No source given.";
    return std::nullopt;
  }
  // Compares each pair of paths once, as exact text, because two tracks sharing one output would
  // overwrite each other.
  for (size_t i = 0; i < cl.requests.size(); ++i)
    for (size_t j = i + 1; j < cl.requests.size(); ++j)
      if (cl.requests[i].output_path == cl.requests[j].output_path) {
        *error = "Two tracks are written to \"" + cl.requests[i].output_path + "\".";
        return std::nullopt;
      }
  return cl;
}

}  // namespace eac3to
