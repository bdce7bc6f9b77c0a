// What runs before the program waits on anything but the keyboard.
//
// A tone, a printer, a file sync and a sleep hold the program up. Whatever
// the procedures have drawn must be on the terminal before they do, or the
// pupil looks at a stale screen for as long as the wait lasts (a whole
// auto-answered run, a report going to a slow printer). The screen runtime
// installs its flush here while it runs; every service that may wait calls
// BeforeWaiting() first. The hook runs on the caller's thread and must not
// wait itself; with none installed BeforeWaiting does nothing.
#ifndef NUMBROOK_SERVICES_PLATFORM_BEFORE_WAIT_H_
#define NUMBROOK_SERVICES_PLATFORM_BEFORE_WAIT_H_

namespace numbrook {

using WaitHook = void (*)();

// nullptr removes the hook.
void InstallWaitHook(WaitHook hook);
void BeforeWaiting();

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_PLATFORM_BEFORE_WAIT_H_
