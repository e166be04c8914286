// One owner for every system resource that must be given back: a move-only
// value that closes what it holds exactly once. Each resource is a one-line
// alias over a small traits type that says what "none" is and how to close,
// so no hand-written class has its own idea of an invalid value.
#pragma once

#include <type_traits>
#include <utility>

namespace kolvane {

// Traits: `type`, `static type none()`, `static bool valid(type)` and
// `static void close(type)`.
template <class Traits>
class Owner {
 public:
  using type = typename Traits::type;

  Owner() noexcept = default;
  explicit Owner(type v) noexcept : v_(v) {}
  Owner(Owner&& o) noexcept : v_(o.release()) {}
  Owner& operator=(Owner&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  ~Owner() { reset(); }

  type get() const noexcept { return v_; }
  explicit operator bool() const noexcept { return Traits::valid(v_); }
  type release() noexcept { return std::exchange(v_, Traits::none()); }
  void reset(type v = Traits::none()) noexcept {
    type old = std::exchange(v_, v);
    if (Traits::valid(old)) Traits::close(old);
  }
  // For functions that hand a new resource out through a pointer.
  type* put() noexcept {
    reset();
    return &v_;
  }
  auto operator->() const noexcept
    requires std::is_pointer_v<type>
  {
    return v_;
  }

 private:
  type v_ = Traits::none();
};

// Traits for a value type whose "none" is one constant.
template <class T, T None, auto Close>
struct OwnerTraits {
  using type = T;
  static constexpr T none() { return None; }
  static bool valid(T v) { return v != None; }
  static void close(T v) { Close(v); }
};

}  // namespace kolvane
