/*
 * Builds the one-line text of a step: a label for its type, then " · " and a short detail when
 * there is one. step_summary finds the label in a fixed table and asks step_detail for the detail,
 * which picks the parameters that matter for that type and reads them through the small helpers
 * above it. Window and target parameters go through the readers and describers of target.h. A
 * parameter that is absent or unreadable gives an empty text or a default, so no error reaches the
 * caller.
 */
#include "core/script/summary.h"

#include <charconv>
#include <iterator>
#include <optional>

#include "core/script/params.h"
#include "core/script/target.h"
#include "core/unicode.h"
#include "step_type_rows.h"

namespace kolvane {
namespace {

// The views point at string literals, so a Label owns nothing and a reference to a table row stays
// good for the whole run.
struct Label {
  std::string_view type;
  std::string_view text[3];  // by lang_index: vi, ja, en
};

// Rows must stand in the same order as kStepTypeRows, so a new step type goes in at the same
// position in both tables or the build stops.
constexpr Label kLabels[] = {
    {"launch", {"Mở ứng dụng", "アプリを起動", "Launch app"}},
    {"open", {"Mở", "開く", "Open"}},
    {"window.focus", {"Kích hoạt cửa sổ", "ウィンドウを前面に", "Focus window"}},
    {"window.wait", {"Chờ cửa sổ", "ウィンドウを待つ", "Wait for window"}},
    {"window.close", {"Đóng cửa sổ", "ウィンドウを閉じる", "Close window"}},
    {"window.state", {"Đổi kích thước cửa sổ", "ウィンドウの状態", "Window state"}},
    {"window.move", {"Di chuyển cửa sổ", "ウィンドウを移動", "Move window"}},
    {"ui.click", {"Click", "クリック", "Click"}},
    {"ui.type", {"Gõ chữ", "文字を入力", "Type text"}},
    {"ui.keys", {"Nhấn phím", "キーを押す", "Press keys"}},
    {"ui.wait", {"Chờ phần tử", "要素を待つ", "Wait for element"}},
    {"ui.read", {"Đọc nội dung", "内容を読む", "Read element"}},
    {"mouse.move", {"Di chuột", "マウス移動", "Move mouse"}},
    {"mouse.scroll", {"Cuộn chuột", "スクロール", "Scroll"}},
    {"browser.open", {"Mở trình duyệt", "ブラウザを開く", "Open browser"}},
    {"browser.navigate", {"Đi tới trang", "ページに移動", "Go to page"}},
    {"browser.click", {"Click trên web", "Web でクリック", "Click on page"}},
    {"browser.type", {"Gõ trên web", "Web で入力", "Type on page"}},
    {"browser.wait", {"Chờ trên web", "Web で待つ", "Wait on page"}},
    {"browser.read", {"Đọc trên web", "Web から読む", "Read from page"}},
    {"browser.eval", {"Chạy JavaScript", "JavaScript を実行", "Run JavaScript"}},
    {"browser.close", {"Đóng tab", "タブを閉じる", "Close tab"}},
    {"shell.run", {"Chạy lệnh", "コマンド実行", "Run command"}},
    {"file.copy", {"Copy file", "ファイルをコピー", "Copy file"}},
    {"file.move", {"Di chuyển file", "ファイルを移動", "Move file"}},
    {"file.delete", {"Xoá file", "ファイルを削除", "Delete file"}},
    {"file.read", {"Đọc file", "ファイルを読む", "Read file"}},
    {"file.write", {"Ghi file", "ファイルに書く", "Write file"}},
    {"file.exists", {"Kiểm tra file", "ファイルの有無", "File exists"}},
    {"clipboard.get", {"Lấy clipboard", "クリップボード取得", "Get clipboard"}},
    {"clipboard.set", {"Đặt clipboard", "クリップボード設定", "Set clipboard"}},
    {"screenshot", {"Chụp màn hình", "スクリーンショット", "Screenshot"}},
    {"wait", {"Chờ", "待機", "Wait"}},
    {"set", {"Đặt biến", "変数を設定", "Set variable"}},
    {"if", {"Nếu", "もし", "If"}},
    {"loop", {"Lặp", "繰り返し", "Loop"}},
    {"break", {"Thoát vòng lặp", "ループを抜ける", "Break"}},
    {"continue", {"Vòng tiếp theo", "次のループへ", "Continue"}},
    {"stop", {"Dừng kịch bản", "シナリオを停止", "Stop script"}},
    {"message", {"Thông báo", "メッセージ", "Message"}},
    {"ask", {"Hỏi người dùng", "入力を求める", "Ask user"}},
    {"run", {"Chạy kịch bản khác", "別のシナリオを実行", "Run script"}},
};

// Stands in for a type with no row, including an empty one and one in the wrong case, such as
// "Wait".
constexpr Label kOtherStep{"", {"Bước", "ステップ", "Step"}};

constexpr bool labels_follow_catalog() {
  // Comparing the sizes first keeps the index below inside both arrays.
  if (std::size(kLabels) != std::size(kStepTypeRows)) return false;
  for (std::size_t i = 0; i < std::size(kLabels); ++i)
    if (kLabels[i].type != kStepTypeRows[i].type) return false;
  return true;
}
static_assert(labels_follow_catalog(),
              "one label per step type of core/script/step-types.json, in the catalog's order");

// The match is exact and case-sensitive. The reference is to a constant, so callers may keep it.
const Label& label_of(std::string_view type) {
  for (const Label& l : kLabels)
    if (l.type == type) return l;
  return kOtherStep;
}

// Parameter readers of the details; none of them expands templates.
std::string raw(const Step& step, std::string_view key) { return param_str(step, key); }

// `n` counts characters and includes the ellipsis of a cut text.
std::string short_text(const Step& step, std::string_view key, std::size_t n) {
  return one_line(raw(step, key), n);
}

// The quotes come on top of `n`, so the result can be n + 2 characters. A missing text still gives
// two quotes, which is not empty, so the detail is shown.
std::string quoted(const Step& step, std::string_view key, std::size_t n) {
  return std::string("\"").append(short_text(step, key, n)).append("\"");
}

// A parameter that yields no number, such as "soon" or an unexpanded "{{delay}}", shows as
// `fallback`.
std::string number(const Step& step, std::string_view key, double fallback) {
  // the display text of a number: shortest digits, no exponent
  return value_to_text(Value(param_number(step, key).value_or(fallback)));
}

// The pointer leads into step.params and holds only while the step lives unchanged.
const Value* param(const Step& step, std::string_view key) {
  if (!step.params.is_object()) return nullptr;
  auto it = step.params.find(key);
  return it == step.params.end() ? nullptr : &*it;
}

// An absent or unreadable window gives an empty detail, while an empty object is a valid selector
// and reads "foreground window".
std::string window(const Step& step) {
  const Value* v = param(step, "window");
  if (!v) return {};
  auto sel = winsel_from_value(*v);
  return sel ? describe_window(*sel) : std::string();
}

// One bad field refuses the whole target: a point with x 1.5 leaves the summary with its label
// only.
std::string target(const Step& step) {
  const Value* v = param(step, "target");
  if (!v) return {};
  auto t = target_from_value(*v);
  return t ? describe_target(*t) : std::string();
}

// `b` may view a temporary string, which lives until the full expression of the call ends; the
// result has its own copy.
std::string joined(std::string a, std::string_view between, std::string_view b) {
  return a.append(between).append(b);
}

// An empty result means "label only". Types without a branch, such as "browser.close" or "stop",
// end there whatever parameters they carry.
std::string step_detail(const Step& step) {
  const std::string& t = step.type;
  if (t == "launch" || t == "file.delete" || t == "file.read" || t == "file.write" ||
      t == "file.exists" || t == "screenshot" || t == "run")
    return raw(step, "path");
  if (t == "open") return raw(step, "target");
  if (t == "window.focus" || t == "window.wait" || t == "window.close" || t == "window.state" ||
      t == "window.move")
    return window(step);
  if (t == "ui.click" || t == "ui.wait" || t == "ui.read") return target(step);
  if (t == "ui.type" || t == "clipboard.set" || t == "message") return quoted(step, "text", 40);
  if (t == "ui.keys") return raw(step, "keys");
  // Each axis falls back by itself, so {"y": "7,5"} reads "0, 7.5".
  if (t == "mouse.move") return joined(number(step, "x", 0), ", ", number(step, "y", 0));
  if (t == "mouse.scroll") return number(step, "amount", -3);
  if (t == "browser.open" || t == "browser.navigate") return raw(step, "url");
  if (t == "browser.click" || t == "browser.type" || t == "browser.wait" || t == "browser.read")
    return raw(step, "selector");
  if (t == "browser.eval") return short_text(step, "script", 40);
  if (t == "shell.run") return short_text(step, "command", 50);
  // The arrow is added even when one or both paths are empty, so these two types have a detail in
  // every case.
  if (t == "file.copy" || t == "file.move")
    return joined(raw(step, "from"), " \u2192 ", raw(step, "to"));
  if (t == "wait") return number(step, "seconds", 1) + " s";
  if (t == "set") return joined(raw(step, "var"), " = ", short_text(step, "value", 40));
  if (t == "if") return raw(step, "cond");
  // The mode is compared exactly. A missing or unknown one, "While" included, is shown as a
  // counted loop, with 1× when there is no count.
  if (t == "loop") {
    std::string mode = raw(step, "mode");
    if (mode == "while") return raw(step, "cond");
    if (mode == "files") return raw(step, "pattern");
    if (mode == "lines") return short_text(step, "text", 40);
    return number(step, "count", 1) + "\u00d7";
  }
  if (t == "ask") return short_text(step, "prompt", 40);
  return {};
}

}  // namespace

// Each carriage return and line feed is replaced by itself, so a CR LF pair leaves two blanks.
// Going byte by byte is fine in UTF-8, where the bytes of longer characters are never equal to
// either.
std::string one_line(std::string_view text, std::size_t max_chars) {
  std::string flat(text);
  for (char& c : flat)
    if (c == '\r' || c == '\n') c = ' ';
  if (char_count(flat) <= max_chars) return flat;
  // The test for 0 keeps the unsigned subtraction from wrapping; a non-empty text with limit 0
  // becomes the ellipsis alone.
  std::size_t keep = max_chars == 0 ? 0 : max_chars - 1;
  std::size_t pos = 0;
  // Adds up whole characters so that the cut never splits one. For 日本語の文字列 and a limit of 6, keep
  // is 5 and pos ends at byte 15. The text has more than `keep` characters here, so the walk stays
  // inside it.
  for (std::size_t i = 0; i < keep; ++i) pos += decode_utf8(flat, pos).size;
  flat.resize(pos);
  return flat.append("\u2026");
}

std::string step_summary(const Step& step, Lang language) {
  std::string label(label_of(step.type).text[lang_index(language)]);
  std::string d = step_detail(step);
  // Without a detail the separator is left out too.
  if (d.empty()) return label;
  return label.append(" \u00b7 ").append(d);
}

}  // namespace kolvane
