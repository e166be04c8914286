// Whole lines kept back to be written together in one write, and the rule
// for lines that have waited long enough: a writer thread that looks at an
// interval writes what was held already at its previous look. The owner
// holds its own lock around every call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kolvane {

class HeldText {
 public:
  bool empty() const { return text_.empty(); }
  std::size_t size() const { return text_.size(); }
  const std::string& text() const { return text_; }
  void append(std::string_view s) {
    // A new batch starts when nothing was held.
    if (text_.empty()) ++batch_;
    text_.append(s);
  }
  void clear() { text_.clear(); }
  // One look of the writer thread: true when the text held now was held
  // already at the previous look.
  bool waited_a_look() {
    bool due = !text_.empty() && batch_ == waiting_batch_;
    waiting_batch_ = text_.empty() || due ? 0 : batch_;
    return due;
  }

 private:
  std::string text_;
  // Counts the times the text stopped being empty: the lines held at one
  // look are still waiting at the next while the count is the same.
  std::uint64_t batch_ = 0;
  std::uint64_t waiting_batch_ = 0;
};

}  // namespace kolvane
