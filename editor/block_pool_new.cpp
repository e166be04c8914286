// The editor program's operator new and delete: its blocks come from the
// block pool (editor/block_pool.h).
#include <new>

#include "editor/block_pool.h"

namespace pool = kolvane::editor::pool;

// The pool reports exhausted memory with a null pointer, which the throwing forms turn into
// bad_alloc and the nothrow forms return as it is. A size of zero still yields a block, from the
// smallest class.
void* operator new(std::size_t size) {
  if (void* p = pool::take(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = pool::take(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return pool::take(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return pool::take(size); }
void operator delete(void* p) noexcept { pool::give(p); }
void operator delete[](void* p) noexcept { pool::give(p); }
// The size is not needed: give reads the class from the header in front of the block.
void operator delete(void* p, std::size_t) noexcept { pool::give(p); }
void operator delete[](void* p, std::size_t) noexcept { pool::give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { pool::give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { pool::give(p); }
