/*
 * Takes messages from strerror and the last code from the calling thread's errno.
 */
#include <cerrno>
#include <cstring>

#include "core/os/error.h"

namespace kolvane {

std::string system_message(std::uint32_t code) { return std::strerror(static_cast<int>(code)); }

std::uint32_t last_os_error() { return static_cast<std::uint32_t>(errno); }

}  // namespace kolvane
