// Reading memory mapped from a file without letting a vanished page end the process.
#pragma once

#include <functional>

namespace korvindel::platform {

// Runs read, which reads memory mapped from files, on this thread. Returns false when one of
// those reads faulted (SIGBUS: the file was cut short by another program, or the device behind
// it failed or went away) instead of the fault ending the process; read then stopped at the
// faulting access. read must leave nothing behind that needs destroying (the fault leaves its
// frames without unwinding them): plain loops over the mapped bytes and plain counters.
// Faults on other threads, or outside read, keep their usual effect.
bool ReadMappedGuarded(const std::function<void()>& read);

}  // namespace korvindel::platform
