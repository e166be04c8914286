#include "editor/block_pool.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace kolvane::editor::pool {
namespace {

// Every block starts with a header that names its class, so that a give
// needs no size; the header keeps the block 16-byte aligned.
constexpr std::size_t kHeader = 16;
constexpr std::uint32_t kSystem = 0xFFFFFFFFu;  // a block of the system's heap
// Classes: 16-byte steps up to 128 bytes, then four classes per power of two
// (at most a quarter of a block unused).
constexpr std::size_t kClasses = 8 + 4 * 9;  // up to 64 KiB
// Blocks of a class are cut from chunks of this size, which the system's
// heap hands out apart from its small blocks.
constexpr std::size_t kChunk = 1u << 20;

struct Header {
  std::uint32_t cls;
  std::uint32_t pad[3];
};
static_assert(sizeof(Header) == kHeader);

struct FreeBlock {
  FreeBlock* next;
};

struct Class {
  std::mutex lock;
  FreeBlock* free = nullptr;
  char* cut = nullptr;  // the unused rest of the current chunk
  std::size_t left = 0;
};

std::array<Class, kClasses>& classes() {
  // Never destroyed: blocks may be given back while the program ends.
  static auto* all = new (std::malloc(sizeof(std::array<Class, kClasses>))) std::array<Class, kClasses>();
  return *all;
}

}  // namespace

std::size_t class_of(std::size_t size) noexcept {
  if (size <= 128) return size == 0 ? 0 : (size - 1) / 16;
  std::size_t top = 128;  // the classes above `top` up to 2 * top
  std::size_t cls = 8;
  while (size > 2 * top) {
    top *= 2;
    cls += 4;
  }
  return cls + (size - top - 1) / (top / 4);
}

std::size_t class_size(std::size_t cls) noexcept {
  if (cls < 8) return (cls + 1) * 16;
  std::size_t top = 128u << ((cls - 8) / 4);
  return top + ((cls - 8) % 4 + 1) * (top / 4);
}

void* take(std::size_t size) noexcept {
  if (size > kLargestPooled) {
    auto* h = static_cast<Header*>(std::malloc(kHeader + size));
    if (!h) return nullptr;
    h->cls = kSystem;
    return reinterpret_cast<char*>(h) + kHeader;
  }
  const std::size_t cls = class_of(size);
  const std::size_t block = kHeader + class_size(cls);
  Class& c = classes()[cls];
  char* raw;
  {
    std::lock_guard<std::mutex> hold(c.lock);
    if (c.free) {
      raw = reinterpret_cast<char*>(c.free);
      c.free = c.free->next;
    } else {
      if (c.left < block) {
        const std::size_t bytes = kChunk - kChunk % block;
        c.cut = static_cast<char*>(std::malloc(bytes));
        if (!c.cut) {
          c.left = 0;
          return nullptr;
        }
        c.left = bytes;
      }
      raw = c.cut;
      c.cut += block;
      c.left -= block;
    }
  }
  reinterpret_cast<Header*>(raw)->cls = static_cast<std::uint32_t>(cls);
  return raw + kHeader;
}

void give(void* p) noexcept {
  if (!p) return;
  char* raw = static_cast<char*>(p) - kHeader;
  const std::uint32_t cls = reinterpret_cast<Header*>(raw)->cls;
  if (cls == kSystem) {
    std::free(raw);
    return;
  }
  Class& c = classes()[cls];
  auto* f = reinterpret_cast<FreeBlock*>(raw);
  std::lock_guard<std::mutex> hold(c.lock);
  f->next = c.free;
  c.free = f;
}

}  // namespace kolvane::editor::pool
