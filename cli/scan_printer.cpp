/*
 * Runs one source scan in the foreground, showing its live table on standard error and turning
 * Ctrl+C into a request to stop. ScanSource starts the scan, polls it while it reads, prints a
 * refresh about once a second, then collects the end result and passes errors and warnings to the
 * popups. Rows arrive with pixel tab stops embedded as escape markers, which PlainScanRow turns
 * into padded text columns. The signal handler and the polling loop share a single file-wide flag,
 * so the code is made for one scan at a time.
 */
#include "cli/scan_printer.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

#include "korvindel/scanner/scan_window_text.h"
#include "korvindel/session/session.h"
#include "korvindel/session/source_scan.h"
#include "platform/user_questions.h"

namespace korvindel::cli {
namespace {

// The handler does nothing but set this flag, a type the language lets a signal handler write; the
// real stop request is made from ScanSource's loop.
volatile sig_atomic_t interrupted = 0;

void OnInterrupt(int) {
  interrupted = 1;
}

// Ctrl+C asks the scan to stop for as long as this lives; the previous handler comes back.
class InterruptAsStop {
 public:
  InterruptAsStop() {
    // Cleared before the handler is installed, so a Ctrl+C left over from an earlier scan cannot
    // stop this one.
    interrupted = 0;
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &previous_);
  }
  ~InterruptAsStop() { sigaction(SIGINT, &previous_, nullptr); }
  InterruptAsStop(const InterruptAsStop&) = delete;
  InterruptAsStop& operator=(const InterruptAsStop&) = delete;

 private:
  struct sigaction previous_ {};
};

// Divides marker pixels into text columns, with the fraction dropped: a stop at 110 becomes column
// 18.
constexpr double kPixelsPerColumn = 6.0;

// Prints one refresh: in place on a terminal (cursor back over the previous table), else the
// status and the rows on one line.
class LivePrinter {
 public:
  LivePrinter() : terminal_(isatty(STDERR_FILENO) != 0) {}

  void Print(const std::string& status, const std::vector<std::string>& rows) {
    if (!terminal_) {
      std::string line = status;
      for (const std::string& row : rows) {
        line += " | ";
        std::string plain = PlainScanRow(row);
        // Runs of blanks from the columns say nothing in a log line.
        std::string squeezed;
        for (char c : plain) {
          if (c == ' ' && !squeezed.empty() && squeezed.back() == ' ') continue;
          squeezed.push_back(c);
        }
        while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
        line += squeezed;
      }
      std::fprintf(stderr, "%s\n", line.c_str());
      return;
    }
    // Moves up over the previous table. The first print skips this because terminals take a count
    // of 0 as 1. Each line then starts with an erase, so a shorter text leaves no remains of the
    // old one.
    if (lines_ > 0) std::fprintf(stderr, "\033[%dA", lines_);
    std::fprintf(stderr, "\033[K%s\n", PlainScanRow(Heading()).c_str());
    for (const std::string& row : rows)
      std::fprintf(stderr, "\033[K%s\n", PlainScanRow(row).c_str());
    std::fprintf(stderr, "\033[K%s\n", status.c_str());
    // The rows plus the heading and the status line: 3 rows make 5 lines to go back over.
    lines_ = static_cast<int>(rows.size()) + 2;
    std::fflush(stderr);
  }

 private:
  static std::string Heading() {
    // Uses the same markers as the rows, so both go through PlainScanRow and line up.
    return "\033p4lPID\033p110lCodec\033p225lLanguage\033p395rSeconds\033p490rBitrate\033p570r"
           "Packets";
  }

  bool terminal_;
  int lines_ = 0;
};

}  // namespace

// Text collects in field until the next marker or the end of the row, and is then placed by the
// marker that came before it. Trailing blanks are dropped first, and an empty field adds nothing.
std::string PlainScanRow(const std::string& row) {
  std::string out;
  std::size_t i = 0;
  bool right = false;
  std::size_t stop = 0;
  std::string field;
  auto place = [&] {
    if (right) {
      // Right-aligned to the stop; a field too wide for its place is pushed on.
      std::size_t end = std::max(stop, out.size() + field.size() + (out.empty() ? 0 : 1));
      // In the heading, out is 45 long after "Language" and "Seconds" must end at 65, so 65 - 7 -
      // 45 = 13 blanks go in. The maximum above keeps this unsigned subtraction from going below
      // zero.
      out.append(end - field.size() - out.size(), ' ');
    } else {
      if (out.size() < stop)
        out.append(stop - out.size(), ' ');
      else if (!out.empty() && out.back() != ' ')
        out.push_back(' ');
    }
    out += field;
    field.clear();
  };
  while (i < row.size()) {
    // A marker is ESC, 'p', digits, then 'l' or 'r'. Without that closing letter nothing is
    // consumed and the characters are kept as ordinary text.
    if (row[i] == '\033' && i + 1 < row.size() && row[i + 1] == 'p') {
      std::size_t j = i + 2;
      int pixels = 0;
      while (j < row.size() && row[j] >= '0' && row[j] <= '9')
        pixels = pixels * 10 + (row[j++] - '0');
      if (j < row.size() && (row[j] == 'l' || row[j] == 'r')) {
        while (!field.empty() && field.back() == ' ') field.pop_back();
        // The finished field must be placed before right and stop take the new marker's values.
        if (!field.empty()) place();
        right = row[j] == 'r';
        stop = static_cast<std::size_t>(pixels / kPixelsPerColumn);
        i = j + 1;
        continue;
      }
    }
    field.push_back(row[i++]);
  }
  while (!field.empty() && field.back() == ' ') field.pop_back();
  if (!field.empty()) place();
  return out;
}

std::string ScanSummaryLine(unsigned packets, double seconds) {
  // Counts 192 bytes a packet: 1,000,000 packets in 2 s are 192 MB, shown as 96.00 MB/s. A time of
  // zero shows 0.00 instead of dividing.
  const double megabytes = static_cast<double>(packets) * 192.0 / 1e6;
  char line[128];
  std::snprintf(line, sizeof line, "Scanned %u packets in %.3f s (%.2f MB/s)", packets, seconds,
                seconds > 0 ? megabytes / seconds : 0.0);
  return line;
}

bool ScanSource(session::Session& session, platform::UserQuestions& popups) {
  session::SourceScan scan(session);
  // In place before Start, so a Ctrl+C during start-up is remembered and acted on in the loop's
  // first pass.
  InterruptAsStop interrupt;
  const session::ScanStart start = scan.Start();
  if (!start.started) {
    popups.Message("ERROR", start.errorText);
    return false;
  }
  LivePrinter printer;
  using Clock = std::chrono::steady_clock;
  auto next_tick = Clock::now() + std::chrono::seconds(1);
  while (scan.reading()) {
    // Repeated on each pass until reading() turns false; the 20 ms sleep keeps the response quick
    // although the table changes far less often.
    if (interrupted) scan.RequestStop();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (Clock::now() >= next_tick) {
      // Advances from the planned time, not the current one, so delays do not add up.
      next_tick += std::chrono::seconds(1);
      const session::ScanLive live = scan.Refresh();
      printer.Print(live.status, live.rows);
    }
  }
  // The last values, as the window keeps them after the scan.
  const session::ScanLive last = scan.Refresh();
  printer.Print(last.status, last.rows);
  const session::ScanEnd end = scan.Finish();
  std::fprintf(stderr, "%s\n", ScanSummaryLine(end.scannedPackets, end.readSeconds).c_str());
  if (!end.errorText.empty()) {
    popups.Message("ERROR", end.errorText);
    return false;
  }
  // Reached only when the scan ended without an error text; the warnings below still count as
  // success.
  session.AfterScan();
  if (!end.noteText.empty()) popups.Message("WARNING", end.noteText);
  if (end.syncFault) popups.Message(scanner::kSyncFaultTitle, scanner::kSyncFaultText);
  return true;
}

}  // namespace korvindel::cli
