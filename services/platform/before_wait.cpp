/*
 * Holds one hook for the whole process, so installing another replaces the one before.
 */
#include "services/platform/before_wait.h"

namespace numbrook {
namespace {

WaitHook installed_hook = nullptr;

}  // namespace

void InstallWaitHook(WaitHook hook) { installed_hook = hook; }

void BeforeWaiting() {
  if (installed_hook != nullptr) installed_hook();
}

}  // namespace numbrook
