// eac3to stand-in: lists Blu-ray folders, playlists, clips and Matroska files, writes
// chapter files and extracts or recodes tracks, in the formats the main program reads.
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "tools/eac3to/command_line.h"
#include "tools/eac3to/disc_reader.h"
#include "tools/eac3to/extraction_plan.h"
#include "tools/eac3to/extractor.h"
#include "tools/eac3to/file_probe.h"
#include "tools/eac3to/formatters.h"
#include "tools/eac3to/reporter.h"

namespace {

// The handler and the run share only this flag: a lock-free atomic store is allowed in a signal
// handler, where printing or allocating memory is not.
std::atomic<bool> g_stop{false};

void OnSignal(int) {
  g_stop.store(true);
}

// The cast to unsigned char is needed because std::tolower has undefined behaviour for negative
// values, which a plain char above 0x7F can be.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

int Fail(eac3to::Reporter& rep, const std::string& message) {
  rep.Line(message + " <ERROR>");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace eac3to;
  auto started = std::chrono::steady_clock::now();
  // The zeroed flags leave out SA_RESTART, so a signal can interrupt a blocking system call with
  // EINTR; the write loops of OutputFile retry on it.
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  // A reader that goes away must not kill the run halfway: writes to it just fail.
  signal(SIGPIPE, SIG_IGN);

  // Our own lines say what went wrong; libav's diagnostics would only clutter the pipe.
  av_log_set_level(AV_LOG_QUIET);
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto parsed = ParseCommandLine(args, &error);
  bool progress = parsed && parsed->progress_numbers;
  Reporter rep(progress, stdout);
  std::string log_path;
  // When parsing fails, the log option is searched for by hand, so that the error reaches the log
  // as well. The match ignores case, but the path is cut from the original text after the five
  // characters of "-log=". If the option is repeated, the last one wins.
  if (parsed)
    log_path = parsed->log_path;
  else
    for (const std::string& a : args)
      if (Lower(a).rfind("-log=", 0) == 0) log_path = a.substr(5);
  if (!log_path.empty() && !rep.OpenLog(log_path)) {
    std::fprintf(stderr, "The log file \"%s\" can't be created. <ERROR>\n", log_path.c_str());
    return 1;
  }
  std::string command_line = "eac3to";
  for (const std::string& a : args) command_line += " " + QuoteArgument(a);
  for (const std::string& line : LogHeaderLines(command_line)) rep.Line(line);
  // Held back until here so that the log already shows the command line that was refused.
  if (!parsed) return Fail(rep, error);
  const CommandLine& cl = *parsed;
  for (const std::string& w : cl.warnings) rep.Line(w + " <WARNING>");

  struct stat st {};
  if (::stat(cl.source.c_str(), &st) != 0) {
    if (errno == ENOENT) return Fail(rep, "The source \"" + cl.source + "\" does not exist.");
    return Fail(rep,
                "The source \"" + cl.source + "\" can't be opened: " + std::strerror(errno) + ".");
  }
  std::string lower = Lower(cl.source);
  bool is_disc = S_ISDIR(st.st_mode) || EndsWith(lower, ".mpls");

  Title title;
  if (is_disc) {
    Disc disc;
    if (!OpenDisc(cl.source, &disc, &error)) return Fail(rep, error);
    // With neither a title nor a request, the titles are listed and the run ends. A request
    // without a title goes on to title 1.
    if (cl.title == 0 && cl.requests.empty()) {
      for (size_t i = 0; i < disc.titles.size(); ++i) {
        if (i > 0) rep.Line("");
        for (const std::string& line :
             DiscEntryLines(static_cast<int>(i + 1), EntryOf(disc.titles[i])))
          rep.Line(line);
      }
      return 0;
    }
    // Titles count from 1, so title 3 is disc.titles[2]. A disc with no titles fails here too, as
    // 1 is greater than 0.
    int number = cl.title > 0 ? cl.title : 1;
    if (number > static_cast<int>(disc.titles.size()))
      return Fail(rep, "The source has no title " + std::to_string(number) + ").");
    if (!ResolveTitleTracks(disc.titles[static_cast<size_t>(number - 1)], &title, &error))
      return Fail(rep, error);
  } else {
    if (cl.title > 0)
      return Fail(rep, "A title can only be chosen from a Blu-ray folder or playlist.");
    if (!ProbeFile(cl.source, &title, &error)) return Fail(rep, error);
    // The file is added as a clip of its own title, which lets the overwrite check below cover it.
    // Its window stays at -1, the whole file.
    Clip clip;
    clip.path = cl.source;
    title.clips.push_back(clip);
  }
  for (const std::string& line : TitleListingLines(title)) rep.Line(line);
  if (cl.requests.empty()) return 0;
  std::vector<TrackRequest> requests = cl.requests;
  // Number 0 is a request that names no track. It is accepted only alone and when the listing has
  // a single entry; chapters count as one, so a file with chapters and one audio track is refused.
  if (requests.size() == 1 && requests[0].number == 0) {
    if (NumberTracks(title).size() != 1)
      return Fail(rep, "The source has more than one track: say which one goes to \"" +
                           requests[0].output_path + "\" (N: \"FILE\").");
    requests[0].number = 1;
  }

  // Writing over a file the run reads from would destroy the source.
  for (const TrackRequest& r : requests)
    for (const Clip& c : title.clips)
      for (const std::string& input : {c.path, c.dependent_path}) {
        // equivalent compares the files and not the spelling of their paths, so links and relative
        // paths are caught. For an output that does not exist yet it returns false, and the
        // overload with ec does not throw.
        std::error_code ec;
        if (!input.empty() && std::filesystem::equivalent(r.output_path, input, ec))
          return Fail(rep, "The output \"" + r.output_path + "\" is a source file.");
      }

  std::vector<PlannedOutput> plans;
  if (!PlanOutputs(title, requests, &plans, &error)) return Fail(rep, error);
  // The analysis is the probe just made: it has no steps of its own to report.
  rep.Progress("analyze", 1, 1);
  if (!RunExtraction(title, plans, rep, g_stop, &error)) return Fail(rep, error);

  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
          .count();
  rep.Line(ProcessingTookLine(seconds));
  rep.Line("Done.");
  return 0;
}
