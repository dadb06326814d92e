// Filters over PGS subtitle streams (".sup": "PG" segments with a 13-byte header): keep only
// the epochs whose starting composition shows a forced object, or flag every epoch forced.
#pragma once

#include <string>

namespace korvindel::job {

// Both stop quietly at the first damaged or truncated segment; the output keeps what came
// before it. False when either file cannot be opened (nothing is written then).
bool ExtractForcedCaptions(const std::string& input_path, const std::string& output_path);
bool FlagAllCaptionsForced(const std::string& input_path, const std::string& output_path);

}  // namespace korvindel::job
