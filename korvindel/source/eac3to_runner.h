// Runs eac3to for the source analysis: the program with its arguments, no shell, its console
// output discarded, at normal priority, waited for without a time limit. The analysis uses
// only the files the tool leaves, never its exit code.
#pragma once

#include <string>
#include <vector>

namespace korvindel::source {

void RunEac3toQuietly(const std::vector<std::string>& argv);

}  // namespace korvindel::source
