// The runner's exit codes.
#pragma once

namespace kolvane::exit_code {

// The run finished and was not stopped, or was handed on (to an elevated
// copy, to the editor); a pick or flash wrote its answer; a recording ended.
inline constexpr int ok = 0;
// The run failed (a step failure, or setting up the variables); a pick or
// flash wrote an error line.
inline constexpr int failed = 1;
// Nothing ran: no script, an unreadable, invalid or unknown-step script,
// no desktop automation; or the editor is missing or did not start.
inline constexpr int not_run = 2;
// The run was stopped, cancelled or not confirmed, or the elevated start
// was refused.
inline constexpr int stopped = 3;

}  // namespace kolvane::exit_code
