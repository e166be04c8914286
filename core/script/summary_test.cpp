/*
 * Checks step_summary and one_line from the outside, mostly with tables of cases that compare the
 * whole resulting text. A row's type and JSON parameters become a Step through step_of, and the
 * summary of that step must match to the character. The window and target rows also depend on the
 * wording of describe_window and describe_target, so a change there shows up here. The tests share
 * no state and can run in any order.
 */
#include "core/script/summary.h"

#include <gtest/gtest.h>

namespace kolvane {
namespace summary_tests {
namespace {

// Sets only the type and the parameters; the rest of the Step keeps its defaults. The default text
// parses to an empty object, not null, so a test can add members to it afterwards.
Step step_of(const std::string& type, const char* params = "{}") {
  Step s;
  s.type = type;
  s.params = Value::parse(params);
  return s;
}

// Without parameters these types have an empty detail, so the summary is the bare label. Types
// that show a detail even then, such as "wait" with "1 s" or "ui.type" with two quotes, are left
// to the Details test.
TEST(StepSummary, LabelsInThreeLanguages) {
  struct Case {
    const char* type;
    const char* vi;
    const char* ja;
    const char* en;
  };
  // The last three rows hold types outside the table: a known name in the wrong case, an unknown
  // name and an empty one. They must get the general "Step" label in each language.
  const Case cases[] = {
      {"launch", "Mở ứng dụng", "アプリを起動", "Launch app"},
      {"open", "Mở", "開く", "Open"},
      {"window.focus", "Kích hoạt cửa sổ", "ウィンドウを前面に", "Focus window"},
      {"window.wait", "Chờ cửa sổ", "ウィンドウを待つ", "Wait for window"},
      {"window.close", "Đóng cửa sổ", "ウィンドウを閉じる", "Close window"},
      {"window.state", "Đổi kích thước cửa sổ", "ウィンドウの状態", "Window state"},
      {"window.move", "Di chuyển cửa sổ", "ウィンドウを移動", "Move window"},
      {"ui.click", "Click", "クリック", "Click"},
      {"ui.keys", "Nhấn phím", "キーを押す", "Press keys"},
      {"ui.wait", "Chờ phần tử", "要素を待つ", "Wait for element"},
      {"ui.read", "Đọc nội dung", "内容を読む", "Read element"},
      {"browser.open", "Mở trình duyệt", "ブラウザを開く", "Open browser"},
      {"browser.navigate", "Đi tới trang", "ページに移動", "Go to page"},
      {"browser.click", "Click trên web", "Web でクリック", "Click on page"},
      {"browser.type", "Gõ trên web", "Web で入力", "Type on page"},
      {"browser.wait", "Chờ trên web", "Web で待つ", "Wait on page"},
      {"browser.read", "Đọc trên web", "Web から読む", "Read from page"},
      {"browser.eval", "Chạy JavaScript", "JavaScript を実行", "Run JavaScript"},
      {"browser.close", "Đóng tab", "タブを閉じる", "Close tab"},
      {"shell.run", "Chạy lệnh", "コマンド実行", "Run command"},
      {"file.delete", "Xoá file", "ファイルを削除", "Delete file"},
      {"file.read", "Đọc file", "ファイルを読む", "Read file"},
      {"file.write", "Ghi file", "ファイルに書く", "Write file"},
      {"file.exists", "Kiểm tra file", "ファイルの有無", "File exists"},
      {"clipboard.get", "Lấy clipboard", "クリップボード取得", "Get clipboard"},
      {"screenshot", "Chụp màn hình", "スクリーンショット", "Screenshot"},
      {"if", "Nếu", "もし", "If"},
      {"break", "Thoát vòng lặp", "ループを抜ける", "Break"},
      {"continue", "Vòng tiếp theo", "次のループへ", "Continue"},
      {"stop", "Dừng kịch bản", "シナリオを停止", "Stop script"},
      {"ask", "Hỏi người dùng", "入力を求める", "Ask user"},
      {"run", "Chạy kịch bản khác", "別のシナリオを実行", "Run script"},
      {"Wait", "Bước", "ステップ", "Step"},
      {"window.minimize", "Bước", "ステップ", "Step"},
      {"", "Bước", "ステップ", "Step"},
  };
  for (const auto& c : cases) {
    // The checks sit on the same lines for every row, so the trace tells which type failed.
    SCOPED_TRACE(c.type);
    Step s = step_of(c.type);
    // One Step serves all three languages, since the language is an argument of the call and not
    // part of the step. The comparison is by content, as the left side is a std::string.
    EXPECT_EQ(step_summary(s, Lang::vi), c.vi);
    EXPECT_EQ(step_summary(s, Lang::ja), c.ja);
    EXPECT_EQ(step_summary(s, Lang::en), c.en);
  }
}

// Covers how each kind of detail is read: numbers, plain and quoted texts, pairs, the loop modes,
// and parameters that are missing or of the wrong kind.
TEST(StepSummary, Details) {
  struct Case {
    const char* type;
    // The rows use raw string literals, so \n in them is a JSON escape that the parser turns into
    // a real line feed.
    const char* params;
    Lang lang;
    const char* summary;
  };
  // Numbers given as text count too: "1,5" reads as 1.5. Text that is no number falls back, so
  // "soon" and "{{delay}}" both show 1 s. Large values are written out without an exponent, 1e23
  // as a 1 with 23 zeros. A parameter read as text but holding a number shows as empty, hence "x =
  // " for the value 5 and the bare label for the path 12. Templates in texts stay as typed.
  const Case cases[] = {
      {"wait", R"({"seconds": 2})", Lang::en, "Wait · 2 s"},
      {"wait", R"({"seconds": 2})", Lang::vi, "Chờ · 2 s"},
      {"wait", R"({"seconds": 2})", Lang::ja, "待機 · 2 s"},
      {"wait", R"({"seconds": "1,5"})", Lang::en, "Wait · 1.5 s"},
      {"wait", R"({"seconds": 0.25})", Lang::en, "Wait · 0.25 s"},
      {"wait", R"({"seconds": 1e23})", Lang::en, "Wait · 100000000000000000000000 s"},
      {"mouse.scroll", R"({"amount": -1.5e23})", Lang::en, "Scroll · -150000000000000000000000"},
      {"wait", R"({})", Lang::en, "Wait · 1 s"},
      {"wait", R"({"seconds": "soon"})", Lang::en, "Wait · 1 s"},
      {"wait", R"({"seconds": "{{delay}}"})", Lang::en, "Wait · 1 s"},
      {"mouse.move", R"({"x": 10, "y": -3})", Lang::en, "Move mouse · 10, -3"},
      {"mouse.move", R"({"y": "7,5"})", Lang::vi, "Di chuột · 0, 7.5"},
      {"mouse.scroll", R"({})", Lang::ja, "スクロール · -3"},
      {"mouse.scroll", R"({"amount": 5})", Lang::en, "Scroll · 5"},
      {"set", R"({"var": "x", "value": 5})", Lang::en, "Set variable · x = "},
      {"set", R"({"var": "x", "value": "{{y}}"})", Lang::vi, "Đặt biến · x = {{y}}"},
      {"loop", R"({"mode": "count", "count": 3})", Lang::en, "Loop · 3×"},
      {"loop", R"({})", Lang::vi, "Lặp · 1×"},
      {"loop", R"({"mode": "while", "cond": ""})", Lang::en, "Loop"},
      {"loop", R"({"mode": "while", "cond": "i < 3"})", Lang::en, "Loop · i < 3"},
      {"loop", R"({"mode": "files", "pattern": "*.txt"})", Lang::ja, "繰り返し · *.txt"},
      {"loop", R"({"mode": "lines", "text": "a\nb"})", Lang::en, "Loop · a b"},
      {"loop", R"({"mode": "While", "count": 2})", Lang::en, "Loop · 2×"},
      {"open", R"({"target": ""})", Lang::en, "Open"},
      {"open", R"({"target": "https://example.com"})", Lang::en, "Open · https://example.com"},
      {"launch", R"({"path": "notepad.exe"})", Lang::vi, "Mở ứng dụng · notepad.exe"},
      {"launch", R"({"path": 12})", Lang::en, "Launch app"},
      {"ui.keys", R"({"keys": "Ctrl+S"})", Lang::ja, "キーを押す · Ctrl+S"},
      {"ui.type", R"({"text": "hi {{name}}"})", Lang::en, "Type text · \"hi {{name}}\""},
      {"ui.type", R"({})", Lang::en, "Type text · \"\""},
      {"clipboard.set", R"({"text": "x"})", Lang::vi, "Đặt clipboard · \"x\""},
      {"message", R"({"text": "line one\r\nline two"})", Lang::en, "Message · \"line one  line two\""},
      {"browser.navigate", R"({"url": "about:blank"})", Lang::en, "Go to page · about:blank"},
      {"browser.click", R"({"selector": "#ok"})", Lang::ja, "Web でクリック · #ok"},
      {"browser.close", R"({"selector": "#ok"})", Lang::en, "Close tab"},
      {"shell.run", R"({"command": "dir /b"})", Lang::en, "Run command · dir /b"},
      {"file.copy", R"({"from": "a.txt", "to": "b.txt"})", Lang::en, "Copy file · a.txt → b.txt"},
      {"file.move", R"({"from": "a.txt"})", Lang::vi, "Di chuyển file · a.txt → "},
      {"file.copy", R"({"to": "b"})", Lang::ja, "ファイルをコピー ·  → b"},
      {"if", R"({"cond": "x == 1"})", Lang::en, "If · x == 1"},
      {"ask", R"({"prompt": "Name?"})", Lang::en, "Ask user · Name?"},
      {"run", R"({"path": "other.brix"})", Lang::en, "Run script · other.brix"},
      {"stop", R"({"path": "ignored"})", Lang::en, "Stop script"},
      {"Wait", R"({"seconds": 2})", Lang::en, "Step"},
  };
  for (const auto& c : cases) {
    // Many rows share a type, so the trace adds the parameters to tell them apart.
    SCOPED_TRACE(std::string(c.type) + " " + c.params);
    EXPECT_EQ(step_summary(step_of(c.type, c.params), c.lang), c.summary);
  }
}

// Follows window and target parameters through their readers into the summary, refused ones
// included.
TEST(StepSummary, WindowsAndTargetsAreDescribed) {
  struct Case {
    const char* type;
    const char* params;
    Lang lang;
    const char* summary;
  };
  // An empty selector is described as the foreground window, but a missing one leaves only the
  // label. That description is English in every language, as the Japanese row shows. The
  // positional array form is accepted, while a plain string is refused. Of a path only the last
  // segment is shown, so the Pane before "btn1" does not appear. The point with x 1.5 is refused
  // because coordinates must be whole numbers.
  const Case cases[] = {
      {"window.focus", R"({"window": {}})", Lang::en, "Focus window · foreground window"},
      {"window.focus", R"({"window": {"title": "", "process": "", "class": ""}})", Lang::ja,
       "ウィンドウを前面に · foreground window"},
      {"window.focus", R"({})", Lang::en, "Focus window"},
      {"window.wait", R"({"window": {"process": "notepad.exe", "title": "Untitled*"}})", Lang::vi,
       "Chờ cửa sổ · notepad.exe · \"Untitled*\""},
      {"window.move", R"({"window": {"class": "Notepad"}})", Lang::en, "Move window · [Notepad]"},
      {"window.state", R"({"window": ["*Paint*"]})", Lang::en, "Window state · \"*Paint*\""},
      {"window.close", R"({"window": "notepad"})", Lang::en, "Close window"},
      {"window.close", R"({"window": {"title": 5}})", Lang::en, "Close window"},
      {"ui.click", R"({"target": {"window": {}, "path": [{"type": "Button", "name": "OK"}]}})", Lang::en,
       "Click · Button \"OK\""},
      {"ui.click", R"({"target": [{}, [{"type": "Button", "name": "OK"}]]})", Lang::en,
       "Click · Button \"OK\""},
      {"ui.wait", R"({"target": {"path": [{"type": "Pane"}, {"aid": "btn1"}]}})", Lang::vi,
       "Chờ phần tử · Element #btn1"},
      {"ui.read", R"({"target": {"point": [12, -3]}})", Lang::en, "Read element · 12, -3 · foreground window"},
      {"ui.click", R"({"target": {"point": {"x": 1.5, "y": 2}}})", Lang::en, "Click"},
      {"ui.click", R"({})", Lang::ja, "クリック"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.params);
    EXPECT_EQ(step_summary(step_of(c.type, c.params), c.lang), c.summary);
  }
}

// Pins the limits of 40 characters for a message and 50 for a command.
TEST(StepSummary, LongTextsAreCut) {
  const std::string text45 = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHI";
  // The message must be longer than its limit of 40, or the cut would not be exercised.
  ASSERT_EQ(text45.size(), 45u);
  Step m = step_of("message");
  m.params["text"] = text45;
  // 39 characters and the ellipsis make 40; the two quotes stand outside that limit.
  EXPECT_EQ(step_summary(m, Lang::en), "Message · \"" + text45.substr(0, 39) + "…\"");

  Step sh = step_of("shell.run");
  sh.params["command"] = std::string(50, 'x');
  // Exactly 50 characters still fit and stay uncut.
  EXPECT_EQ(step_summary(sh, Lang::en), "Run command · " + std::string(50, 'x'));
  // One character more forces the cut: 49 are kept and the ellipsis is the 50th.
  sh.params["command"] = std::string(51, 'x');
  EXPECT_EQ(step_summary(sh, Lang::en), "Run command · " + std::string(49, 'x') + "…");
}

// Calls one_line directly, with limits smaller than those the summaries use.
TEST(OneLine, FlattensAndCutsByCharacters) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string want;
  };
  // The limit counts characters and not bytes: 日本語の文字 takes 18 bytes but only 6 characters, so it
  // fits a limit of 6. With one more character, 5 are kept before the ellipsis. An empty text
  // stays empty, a text exactly at the limit is untouched, and CR LF turns into two blanks.
  const Case cases[] = {
      {"", 5, ""},
      {"a\r\nb", 5, "a  b"},
      {"a\rb\nc", 5, "a b c"},
      {"12345", 5, "12345"},
      {"123456", 5, "1234…"},
      {"ấấấấấấ", 5, "ấấấấ…"},
      {"日本語の文字", 6, "日本語の文字"},
      {"日本語の文字列", 6, "日本語の文…"},
      {"😀😀😀", 2, "😀…"},
  };
  // The input is printed on failure because all rows share this line.
  for (const auto& c : cases) EXPECT_EQ(one_line(c.text, c.max), c.want) << c.text;
}

}  // namespace
}  // namespace summary_tests
}  // namespace kolvane
