// A benchmark's own goals: each figure is printed with its goal beside it,
// and the last line names every figure that missed its goal, so that a miss
// is never silent. Figures only: a miss does not fail the run.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace kolvane::bench {

class Goals {
 public:
  // The goal's text for printing beside the figure ("goal < 2"); a figure of
  // `limit` or more is a miss.
  std::string below(const std::string& figure, double value, double limit, const char* unit = "") {
    return judge(figure, value, value < limit, "<", limit, unit);
  }
  // The same where the limit itself still meets the goal ("goal <= 300 B").
  std::string at_most(const std::string& figure, double value, double limit, const char* unit = "") {
    return judge(figure, value, value <= limit, "<=", limit, unit);
  }

  // The last line: every miss, or that all goals were met.
  void print_summary() const {
    if (missed_.empty()) {
      std::printf("goals: all met\n");
      return;
    }
    std::printf("goals missed:");
    for (std::size_t i = 0; i < missed_.size(); ++i)
      std::printf("%s %s", i ? ";" : "", missed_[i].c_str());
    std::printf("\n");
  }

 private:
  static std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g", v);
    return buf;
  }

  std::string judge(const std::string& figure, double value, bool met, const char* op, double limit,
                    const char* unit) {
    std::string goal = std::string("goal ") + op + " " + number(limit) + unit;
    if (!met) missed_.push_back(figure + " " + number(value) + unit + " (" + goal + ")");
    return goal + (met ? "" : "  MISSED");
  }

  std::vector<std::string> missed_;
};

}  // namespace kolvane::bench
