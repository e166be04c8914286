// The editor's process-wide state: the standard input of the runner of the
// current run and that of the current recording, each in a slot of its own.
#pragma once

#include <memory>
#include <mutex>

#include "core/os/process.h"

namespace kolvane::editor {

// A lock around an optional kept input pipe; holding a pipe means that the
// job is active. Only the job's starting command fills it and only the
// job's pump empties it.
struct Slot {
  std::mutex lock;
  std::unique_ptr<proc::ChildInput> pipe;
};

struct AppState {
  Slot runner;
  Slot recorder;
};

}  // namespace kolvane::editor
