/*
 * Checks the pool from three sides: the size arithmetic over the whole pooled range, the alignment
 * and reuse of single blocks, and four threads working on the same classes at once. Blocks are
 * filled with known bytes, so that overlapping ones would show as changed content.
 */
#include "editor/block_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace kolvane::editor::pool {
namespace block_pool_tests {
namespace {

TEST(BlockPool, EveryRequestGetsAClassThatHoldsItWithLittleToSpare) {
  std::size_t last = 0;
  for (std::size_t size = 1; size <= kLargestPooled; ++size) {
    const std::size_t cls = class_of(size), held = class_size(cls);
    ASSERT_GE(held, size) << size;
    // A request of 113 bytes gets 128, the full 15 to spare; one of 129 gets 160, just within the
    // limit of 161.
    ASSERT_LE(held, size <= 128 ? size + 15 : size + size / 4) << size;
    // A larger request never falls into a lower class.
    ASSERT_GE(cls, last) << size;
    last = cls;
  }
}

TEST(BlockPool, BlocksAreAlignedWholeAndReusedWithinTheirClass) {
  // [requested, the size of a request of another class]
  for (std::size_t size : {std::size_t{1}, std::size_t{100}, std::size_t{2001}, kLargestPooled,
                           kLargestPooled + 1, std::size_t{5} << 20}) {
    auto* a = static_cast<unsigned char*>(take(size));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u) << size;
    std::memset(a, 0xA5, size);
    // Larger blocks go back to the system's heap, which promises no reuse of the same address.
    if (size <= kLargestPooled) {
      give(a);
      // the block given back is the next one of its class: memory does not grow with give and take
      void* again = take(class_size(class_of(size)));
      EXPECT_EQ(again, a) << size;
      give(again);
    } else {
      give(a);
    }
  }
  give(nullptr);
}

TEST(BlockPool, ThreadsTakeAndGiveWithoutSharingABlock) {
  std::vector<std::thread> threads;
  std::vector<int> bad(4, 0);
  // Each thread counts in its own element of bad, so the counters need no lock.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &bad] {
      std::vector<std::pair<unsigned char*, std::size_t>> held;
      for (int i = 0; i < 20000; ++i) {
        const std::size_t size = 1 + (static_cast<std::size_t>(i) * 7919 + t * 131) % 4000;
        auto* p = static_cast<unsigned char*>(take(size));
        // The fill value is the thread's own number, so a byte written by another thread is
        // counted as bad.
        std::memset(p, t + 1, size);
        held.emplace_back(p, size);
        if (held.size() > 64) {
          // Giving back from changing positions mixes the order of gives and takes; the last entry
          // then fills the gap.
          auto [q, n] = held[static_cast<std::size_t>(i) % held.size()];
          for (std::size_t k = 0; k < n; ++k) bad[t] += q[k] != t + 1;
          give(q);
          held[static_cast<std::size_t>(i) % held.size()] = held.back();
          held.pop_back();
        }
      }
      for (auto [q, n] : held) {
        for (std::size_t k = 0; k < n; ++k) bad[t] += q[k] != t + 1;
        give(q);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace block_pool_tests
}  // namespace kolvane::editor::pool
