// korvindel-cli's view of a bitrate scan: the scan window's table once per second on standard
// error (refreshed in place on a terminal, one line per refresh into a pipe or file), Ctrl+C as
// Cancel Scan, and the closing "Scanned N packets in T s (R MB/s)" line.
#pragma once

#include <string>

namespace korvindel::platform {
class UserQuestions;
}
namespace korvindel::session {
class Session;
}

namespace korvindel::cli {

// A scan-window row with its column stops laid out in plain columns (about six pixels a
// character), for a terminal.
std::string PlainScanRow(const std::string& row);

// "Scanned N packets in T s (R MB/s)".
std::string ScanSummaryLine(unsigned packets, double seconds);

// Scans the session's source and waits for the end; its pop-ups go to `popups`. False when the
// scan did not start or ended without storing its counts (a clip it could not open).
bool ScanSource(session::Session& session, platform::UserQuestions& popups);

}  // namespace korvindel::cli
