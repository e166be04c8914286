/*
 * Looks up fixed interface texts by language, most of them also by id. Both lookups pick the
 * column through lang_slot and return views of string literals, so a caller can keep the result
 * without copying it.
 */
#include "core/desktop/ui_texts.h"

namespace kolvane {
namespace {

// Rows follow the txt ids: row 3 is txt::pause. A missing row still compiles, shifting the later
// texts and leaving the last id empty.
constexpr std::string_view kTexts[txt::count][3] = {
    {"Xong", "完了", "Done"},
    {"Lỗi", "エラー", "Failed"},
    {"Đã dừng", "停止しました", "Stopped"},
    {"Tạm dừng", "一時停止", "Pause"},
    {"Tiếp tục", "再開", "Resume"},
    {"Dừng", "停止", "Stop"},
    {"Đóng", "閉じる", "Close"},
    {"Sửa", "編集", "Edit"},
    {"Chạy", "実行", "Run"},
    {"Huỷ", "キャンセル", "Cancel"},
    {"hoặc phím", "またはキー", "or key"},
    {"Chạy kịch bản tải từ Internet?", "インターネットから取得したシナリオを実行しますか？",
     "Run a script downloaded from the Internet?"},
    {"Chạy kịch bản này?", "このシナリオを実行しますか？", "Run this script?"},
    {"Kịch bản này sẽ", "このシナリオが行うこと", "This script will"},
    {"Mở ứng dụng", "起動するアプリ", "Open apps"},
    {"Chạy lệnh", "実行するコマンド", "Run commands"},
    {"Truy cập web", "アクセスする Web", "Visit web"},
    {"Ghi / xoá file", "書き込む / 削除するファイル", "Write / delete files"},
    {"Chạy kịch bản", "実行するシナリオ", "Run scripts"},
    {"Không hỏi lại với file này", "このファイルでは次回から確認しない", "Don't ask again for this file"},
    {"bước", "ステップ", "steps"},
    {"Không có kịch bản để chạy. Hãy mở một file .brix.",
     "実行するシナリオがありません。.brix ファイルを開いてください。", "No script to run. Open a .brix file."},
    {"Cần cài Kolvane để sửa kịch bản này.", "このシナリオを編集するには Kolvane のインストールが必要です。",
     "Install Kolvane to edit this script."},
    {"Đang tạm dừng", "一時停止中", "Paused"},
};

// The fallback is not range-checked itself, so lang_index(Lang::en) must stay below 3.
std::size_t lang_slot(Lang lang) { return lang_index(lang) < 3 ? lang_index(lang) : lang_index(Lang::en); }

}  // namespace

std::string_view tr(int id, Lang lang) {
  // Id 23 is the last row; -1 and 24 both give an empty view.
  if (id < 0 || id >= txt::count) return {};
  return kTexts[id][lang_slot(lang)];
}

// This title has no txt id, but its entries must keep the column order of kTexts.
std::string_view recording_title(Lang lang) {
  static constexpr std::string_view kTitles[] = {"● Đang ghi thao tác", "● 操作を記録中", "● Recording"};
  return kTitles[lang_slot(lang)];
}

}  // namespace kolvane
