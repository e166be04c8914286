/*
 * Checks the one-line description that step_summary builds from a step's type, parameters and
 * language number, and the one_line helper that flattens and shortens text. Expected summaries are
 * a label, then " · " and a detail when the step has one to show. Most tests are tables of cases
 * run through one loop, each case building its step with step_of. The tables go from labels alone
 * to details, then to windows and elements, and the last tests cover the length limits.
 */
#include "core/summary.h"

#include <gtest/gtest.h>

namespace kolvane {
namespace {

// The parameters are JSON text. The default gives an empty object, so a step without parameters
// still has something to look keys up in.
Step step_of(const std::string& type, const char* params = "{}") {
  Step s;
  s.type = type;
  s.params = Value::parse(params);
  return s;
}

TEST(StepSummary, LabelsInThreeLanguages) {
  struct Case {
    const char* type;
    const char* vi;
    const char* ja;
    const char* en;
  };
  // These types show the bare label when they have no parameters. Types that show a detail even
  // then, such as "wait" with its default of 1 second, belong in the Details table. The last three
  // rows are unknown types, which get the general "Step" label; "Wait" is among them because type
  // names are matched by exact letter case.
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
    SCOPED_TRACE(c.type);
    Step s = step_of(c.type);
    // The language numbers are 0 for Vietnamese, 1 for Japanese and 2 for English.
    EXPECT_EQ(step_summary(s, 0), c.vi);
    EXPECT_EQ(step_summary(s, 1), c.ja);
    EXPECT_EQ(step_summary(s, 2), c.en);
  }
}

TEST(StepSummary, Details) {
  struct Case {
    const char* type;
    const char* params;
    int lang;
    const char* summary;
  };
  // A number may come as text with a decimal comma, so "1,5" shows as 1.5, while unreadable text
  // such as "soon" or an unexpanded variable falls back to the default. Large numbers are written
  // out without an exponent: 1e23 gives a 1 and 23 zeros, not the 99999999999999991611392 that the
  // double really holds. A parameter that should be text but is a number counts as empty, so "set"
  // with the value 5 ends after "x = ". A loop mode that is not known, such as "While", is shown
  // as a count.
  const Case cases[] = {
      {"wait", R"({"seconds": 2})", 2, "Wait · 2 s"},
      {"wait", R"({"seconds": 2})", 0, "Chờ · 2 s"},
      {"wait", R"({"seconds": 2})", 1, "待機 · 2 s"},
      {"wait", R"({"seconds": "1,5"})", 2, "Wait · 1.5 s"},
      {"wait", R"({"seconds": 0.25})", 2, "Wait · 0.25 s"},
      {"wait", R"({"seconds": 1e23})", 2, "Wait · 100000000000000000000000 s"},
      {"mouse.scroll", R"({"amount": -1.5e23})", 2, "Scroll · -150000000000000000000000"},
      {"wait", R"({})", 2, "Wait · 1 s"},
      {"wait", R"({"seconds": "soon"})", 2, "Wait · 1 s"},
      {"wait", R"({"seconds": "{{delay}}"})", 2, "Wait · 1 s"},
      {"mouse.move", R"({"x": 10, "y": -3})", 2, "Move mouse · 10, -3"},
      {"mouse.move", R"({"y": "7,5"})", 0, "Di chuột · 0, 7.5"},
      {"mouse.scroll", R"({})", 1, "スクロール · -3"},
      {"mouse.scroll", R"({"amount": 5})", 2, "Scroll · 5"},
      {"set", R"({"var": "x", "value": 5})", 2, "Set variable · x = "},
      {"set", R"({"var": "x", "value": "{{y}}"})", 0, "Đặt biến · x = {{y}}"},
      {"loop", R"({"mode": "count", "count": 3})", 2, "Loop · 3×"},
      {"loop", R"({})", 0, "Lặp · 1×"},
      {"loop", R"({"mode": "while", "cond": ""})", 2, "Loop"},
      {"loop", R"({"mode": "while", "cond": "i < 3"})", 2, "Loop · i < 3"},
      {"loop", R"({"mode": "files", "pattern": "*.txt"})", 1, "繰り返し · *.txt"},
      {"loop", R"({"mode": "lines", "text": "a\nb"})", 2, "Loop · a b"},
      {"loop", R"({"mode": "While", "count": 2})", 2, "Loop · 2×"},
      {"open", R"({"target": ""})", 2, "Open"},
      {"open", R"({"target": "https://example.com"})", 2, "Open · https://example.com"},
      {"launch", R"({"path": "notepad.exe"})", 0, "Mở ứng dụng · notepad.exe"},
      {"launch", R"({"path": 12})", 2, "Launch app"},
      {"ui.keys", R"({"keys": "Ctrl+S"})", 1, "キーを押す · Ctrl+S"},
      {"ui.type", R"({"text": "hi {{name}}"})", 2, "Type text · \"hi {{name}}\""},
      {"ui.type", R"({})", 2, "Type text · \"\""},
      {"clipboard.set", R"({"text": "x"})", 0, "Đặt clipboard · \"x\""},
      {"message", R"({"text": "line one\r\nline two"})", 2, "Message · \"line one  line two\""},
      {"browser.navigate", R"({"url": "about:blank"})", 2, "Go to page · about:blank"},
      {"browser.click", R"({"selector": "#ok"})", 1, "Web でクリック · #ok"},
      {"browser.close", R"({"selector": "#ok"})", 2, "Close tab"},
      {"shell.run", R"({"command": "dir /b"})", 2, "Run command · dir /b"},
      {"file.copy", R"({"from": "a.txt", "to": "b.txt"})", 2, "Copy file · a.txt → b.txt"},
      {"file.move", R"({"from": "a.txt"})", 0, "Di chuyển file · a.txt → "},
      {"file.copy", R"({"to": "b"})", 1, "ファイルをコピー ·  → b"},
      {"if", R"({"cond": "x == 1"})", 2, "If · x == 1"},
      {"ask", R"({"prompt": "Name?"})", 2, "Ask user · Name?"},
      {"run", R"({"path": "other.brix"})", 2, "Run script · other.brix"},
      {"stop", R"({"path": "ignored"})", 2, "Stop script"},
      {"Wait", R"({"seconds": 2})", 2, "Step"},
  };
  for (const auto& c : cases) {
    // The parameters are part of the trace because many rows share a type, which alone would not
    // tell them apart.
    SCOPED_TRACE(std::string(c.type) + " " + c.params);
    EXPECT_EQ(step_summary(step_of(c.type, c.params), c.lang), c.summary);
  }
}

TEST(StepSummary, WindowsAndTargetsAreDescribed) {
  struct Case {
    const char* type;
    const char* params;
    int lang;
    const char* summary;
  };
  // An empty window object, or one whose fields are all empty, means the foreground window,
  // whereas a missing one gives no detail. The process is shown bare, the title in quotes and the
  // class in brackets. In a list a plain text counts as a title, but outside a list it gives no
  // detail. For an element path the last entry is described, so Pane followed by "btn1" shows as
  // "Element #btn1". An empty first target in a list is passed over for the next. A point must be
  // a pair of numbers in an array; an object with x and y shows nothing.
  const Case cases[] = {
      {"window.focus", R"({"window": {}})", 2, "Focus window · foreground window"},
      {"window.focus", R"({"window": {"title": "", "process": "", "class": ""}})", 1,
       "ウィンドウを前面に · foreground window"},
      {"window.focus", R"({})", 2, "Focus window"},
      {"window.wait", R"({"window": {"process": "notepad.exe", "title": "Untitled*"}})", 0,
       "Chờ cửa sổ · notepad.exe · \"Untitled*\""},
      {"window.move", R"({"window": {"class": "Notepad"}})", 2, "Move window · [Notepad]"},
      {"window.state", R"({"window": ["*Paint*"]})", 2, "Window state · \"*Paint*\""},
      {"window.close", R"({"window": "notepad"})", 2, "Close window"},
      {"window.close", R"({"window": {"title": 5}})", 2, "Close window"},
      {"ui.click", R"({"target": {"window": {}, "path": [{"type": "Button", "name": "OK"}]}})", 2,
       "Click · Button \"OK\""},
      {"ui.click", R"({"target": [{}, [{"type": "Button", "name": "OK"}]]})", 2,
       "Click · Button \"OK\""},
      {"ui.wait", R"({"target": {"path": [{"type": "Pane"}, {"aid": "btn1"}]}})", 0,
       "Chờ phần tử · Element #btn1"},
      {"ui.read", R"({"target": {"point": [12, -3]}})", 2, "Read element · 12, -3 · foreground window"},
      {"ui.click", R"({"target": {"point": {"x": 1.5, "y": 2}}})", 2, "Click"},
      {"ui.click", R"({})", 1, "クリック"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.params);
    EXPECT_EQ(step_summary(step_of(c.type, c.params), c.lang), c.summary);
  }
}

// The limit is 40 characters for a message and 50 for a command, with the ellipsis counted in. The
// 45 letters are thus cut to 39 and "…". The quotes around a message come on top of the 40.
TEST(StepSummary, LongTextsAreCut) {
  const std::string text45 = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHI";
  // Guards the literal: the expected cut holds only for a text longer than 40 characters.
  ASSERT_EQ(text45.size(), 45u);
  Step m = step_of("message");
  m.params["text"] = text45;
  EXPECT_EQ(step_summary(m, 2), "Message · \"" + text45.substr(0, 39) + "…\"");

  Step sh = step_of("shell.run");
  sh.params["command"] = std::string(50, 'x');
  // Exactly 50 characters still fit uncut; one more drops the text to 49 and the ellipsis.
  EXPECT_EQ(step_summary(sh, 2), "Run command · " + std::string(50, 'x'));
  sh.params["command"] = std::string(51, 'x');
  EXPECT_EQ(step_summary(sh, 2), "Run command · " + std::string(49, 'x') + "…");
}

TEST(OneLine, FlattensAndCutsByCharacters) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string want;
  };
  // The limit counts characters, not bytes: six Japanese characters take 18 bytes in UTF-8 and
  // still fit a limit of 6. A longer text keeps one character less than the limit, to leave room
  // for the ellipsis, so three emoji with a limit of 2 become one emoji and "…". A carriage return
  // and a line feed each turn into a blank of their own, which is why "\r\n" gives two.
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
  // The text is added to the failure message, since this loop sets no trace to tell which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(one_line(c.text, c.max), c.want) << c.text;
}

}  // namespace
}  // namespace kolvane
