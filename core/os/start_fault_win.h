// A test's way to make a process start fail as the system's would, so that
// what a start does then can be checked; the real start runs otherwise.
#pragma once

#include <windows.h>

namespace kolvane::proc::testing {

// Asked before each attempt of a process start: an error code makes that
// attempt fail with it, 0 lets the system make it. None (the default) for
// the system alone.
using StartFault = DWORD (*)();
void set_start_fault(StartFault fault);

}  // namespace kolvane::proc::testing
