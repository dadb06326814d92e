/*
 * Builds the texts shown when arguments are missing, returning plain strings so that the caller
 * does the printing, and reads the numeric arguments for a run.
 */
#include "velkan/command_line.h"

#include <cstdio>
#include <cstdlib>

namespace velkan {

std::string UsageText() {
  return "Insufficient number of parameters specified. Command line usage:\n\n"
         "Velkan.exe \"source_avc.h264\" \"source_mvc.h264\" num_frames \"target_mvc.h264\" "
         "target_bitrate target_usage [max_rate] [buffer_size]\n\n"
         " NOTES:\n\n"
         " - target_bitrate: Average bitrate desired in Kbps\n"
         " - target_usage:   Intel's 'speed_vs_quality' (1-7; 1=max quality, 7=max speed)\n"
         " - max_rate:       Maximum bitrate in Kbps (default = 60000, Blu-Ray 3D specs)\n"
         " - buffer_size:    VBR buffer size in Kbits (default = 30000, Blu-Ray 3D specs)\n\n"
         " * For better DVD-DL medium compatibility lower values of max_rate and\n"
         "   buffer_size should be used (e.g. 25000 25000)\n\n\n";
}

std::string CapabilityReport(mfxVersion sw, mfxVersion hw) {
  char line[256];
  std::string s = "Intel Media SDK System Capabilities: \n\n";
  s += "                                        SW     HW  \n";
  std::snprintf(line, sizeof line, "                      Max. API LEVEL   %d.%d    %d.%d \n\n",
                sw.Major, sw.Minor, hw.Major, hw.Minor);
  s += line;
  // Hardware use needs major version 1 with minor 7 or higher. For 1.4 the report gives the SW
  // line and the driver tip; for 0.0, when no hardware session opened, it gives the SW line alone,
  // because the tip also requires major 1.
  const bool hw_ok = hw.Major == 1 && hw.Minor >= 7;
  std::snprintf(line, sizeof line,
                hw_ok ? "%s requires API LEVEL 1.7 so runs on HW in this system :))\n"
                      : "%s requires API LEVEL 1.7 so runs on SW in this system :((\n",
                kName);
  s += line;
  if (hw.Major == 1 && hw.Minor < 7) s += "           *** TIP: UPDATE Intel HD Graphics Driver ***";
  return s;
}

// Parsing stops at the first character that is not a digit, so "6000kbps" reads as 6000.
// Run::Start depends on the 0 for non-numeric text to reject a frame count or bitrate.
long LeadingNumber(const char* text) {
  return std::strtol(text, nullptr, 10);
}

}  // namespace velkan
