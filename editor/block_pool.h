// Small blocks for the editor's own heap use, kept by size class and reused
// for that class only. A large script comes to the back end as tens of
// thousands of small blocks (its values and texts), several times over in a
// save; Wine's heap searches its free blocks one by one for a fit, so that
// each block cost more the more blocks were live, and a save grew with the
// square of the script. Blocks of a class are taken from and given back to
// a list of their own at a fixed cost, whatever else is live.
#pragma once

#include <cstddef>

namespace kolvane::editor::pool {

// The largest block that a class serves; larger ones go to the system's heap.
inline constexpr std::size_t kLargestPooled = 64 * 1024;

// A block of at least `size` bytes, aligned for any scalar; none when the
// memory is exhausted. Any thread.
void* take(std::size_t size) noexcept;
// Gives back a block of take (or none). Any thread.
void give(void* block) noexcept;
// The class of a request: blocks of the same class are interchangeable.
std::size_t class_of(std::size_t size) noexcept;
std::size_t class_size(std::size_t cls) noexcept;

}  // namespace kolvane::editor::pool
