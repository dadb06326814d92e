#include "platform/mapped_read_guard.h"

#include <csetjmp>
#include <csignal>
#include <mutex>

namespace korvindel::platform {
namespace {

thread_local sigjmp_buf* t_guard = nullptr;
struct sigaction g_previous {};

void OnBusError(int signal, siginfo_t*, void*) {
  if (t_guard != nullptr) siglongjmp(*t_guard, 1);
  // Not a guarded read: put back what was there before us; the faulting access runs again and
  // meets it.
  sigaction(signal, &g_previous, nullptr);
}

void InstallHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &g_previous);
  });
}

}  // namespace

bool ReadMappedGuarded(const std::function<void()>& read) {
  InstallHandler();
  sigjmp_buf jump;
  sigjmp_buf* const outer = t_guard;
  if (sigsetjmp(jump, 1) != 0) {
    t_guard = outer;
    return false;
  }
  t_guard = &jump;
  read();
  t_guard = outer;
  return true;
}

}  // namespace korvindel::platform
