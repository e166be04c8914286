// Every visible text of the interface outside the step catalog and the help,
// in Vietnamese, Japanese and English, and the lookups that follow the
// current language.

import type { Lang, LocalizedText } from './catalog'
import { prefs } from './prefs'

export { setLanguage } from './prefs'

/** Index of each language in a message's texts. */
export const LANG_INDEX: Readonly<Record<Lang, 0 | 1 | 2>> = { vi: 0, ja: 1, en: 2 }

type Texts = readonly [vi: string, ja: string, en: string]

export const messages = {
  untitled: ['Kịch bản mới', '新しいシナリオ', 'New script'],
  newScript: ['Kịch bản mới (Ctrl+N)', '新しいシナリオ (Ctrl+N)', 'New script (Ctrl+N)'],
  open: ['Mở kịch bản (Ctrl+O)', 'シナリオを開く (Ctrl+O)', 'Open script (Ctrl+O)'],
  save: ['Lưu (Ctrl+S)', '保存 (Ctrl+S)', 'Save (Ctrl+S)'],
  unsaved: ['Chưa lưu', '未保存', 'Unsaved'],
  run: ['Chạy', '実行', 'Run'],
  runFromHere: ['Chạy từ đây', 'ここから実行', 'Run from here'],
  stepByStep: ['Chạy từng bước', 'ステップ実行', 'Step by step'],
  record: ['Ghi thao tác', '記録', 'Record'],
  stopRecord: ['Dừng ghi', '記録を停止', 'Stop recording'],
  pickElement: ['Chọn phần tử', '要素を選択', 'Pick element'],
  export: ['Xuất', 'エクスポート', 'Export'],
  settings: ['Cài đặt kịch bản', 'シナリオの設定', 'Script settings'],
  theme: ['Chuyển sáng/tối', 'ライト/ダーク切り替え', 'Switch light/dark'],
  language: ['Ngôn ngữ', '言語', 'Language'],
  running: ['Đang chạy', '実行中', 'Running'],
  paused: ['Tạm dừng', '一時停止中', 'Paused'],
  stop: ['Dừng', '停止', 'Stop'],
  resume: ['Tiếp tục', '再開', 'Resume'],
  nextStep: ['Bước tiếp theo', '次のステップ', 'Next step'],
  searchActions: ['Tìm thao tác…', 'アクションを検索…', 'Search actions…'],
  actions: ['Thao tác', 'アクション', 'Actions'],
  script: ['Kịch bản', 'シナリオ', 'Script'],
  steps: ['bước', 'ステップ', 'steps'],
  variables: ['Biến', '変数', 'Variables'],
  dragHint: [
    'Kéo từ bên trái, hoặc nhấp để thêm sau bước đang chọn',
    '左からドラッグするか、クリックして選択中のステップの後に追加',
    'Drag from the left, or click to add after the selected step',
  ],
  emptyTitle: ['Chưa có bước nào', 'ステップがまだありません', 'No steps yet'],
  emptyBody: [
    'Thêm thao tác từ bảng bên trái, hoặc nhấn "Ghi thao tác" rồi dùng ứng dụng: Kolvane sẽ biến những gì bạn làm thành các bước.',
    '左のパネルからアクションを追加するか、「記録」を押してアプリを操作してください。Kolvane が操作をステップに変換します。',
    'Add actions from the panel on the left, or press "Record" and use the app: Kolvane turns what you do into steps.',
  ],
  else: ['ngược lại', 'それ以外', 'else'],
  emptyBlock: ['Thả bước vào đây', 'ここにステップをドロップ', 'Drop steps here'],
  disabled: ['Đã tắt', '無効', 'Disabled'],
  missing: ['Chưa đủ thông tin', '未設定あり', 'Incomplete'],
  step: ['Bước', 'ステップ', 'Step'],
  inBlock: ['trong', '内', 'in'],
  enabled: ['Bật', '有効', 'On'],
  noSelection: [
    'Chọn một bước để xem và sửa cài đặt của nó.',
    'ステップを選択すると、その設定を表示・編集できます。',
    'Select a step to see and edit its settings.',
  ],
  multiSelected: ['bước đang được chọn', 'ステップを選択中', 'steps selected'],
  advanced: ['Nâng cao', '詳細設定', 'Advanced'],
  timeout: ['Chờ tối đa (giây)', '最大待機時間 (秒)', 'Wait up to (seconds)'],
  retries: ['Số lần thử lại', '再試行回数', 'Retries'],
  onError: ['Khi có lỗi', 'エラー時', 'On error'],
  onErrorInherit: ['Theo cài đặt kịch bản', 'シナリオの設定に従う', 'As in script settings'],
  onErrorStop: ['Dừng kịch bản', 'シナリオを停止', 'Stop the script'],
  onErrorContinue: ['Bỏ qua và chạy tiếp', '無視して続行', 'Ignore and continue'],
  comment: ['Ghi chú', 'メモ', 'Note'],
  testStep: ['Thử bước này', 'このステップを試す', 'Try this step'],
  breakpoint: ['Điểm dừng (F9)', 'ブレークポイント (F9)', 'Breakpoint (F9)'],
  delete: ['Xóa (Delete)', '削除 (Delete)', 'Delete (Delete)'],
  pickOnScreen: ['Chọn trên màn hình', '画面上で選択', 'Pick on screen'],
  pickWindow: ['Chọn một cửa sổ trên màn hình', '画面上のウィンドウを選択', 'Pick a window on screen'],
  test: ['Kiểm tra', 'テスト', 'Test'],
  found: ['Đã tìm thấy và đánh dấu', '見つかりました (強調表示中)', 'Found and highlighted'],
  notFound: ['Không tìm thấy trên màn hình', '画面上に見つかりません', 'Not found on screen'],
  process: ['Tiến trình', 'プロセス', 'Process'],
  windowTitle: ['Tiêu đề cửa sổ (cho phép *)', 'ウィンドウタイトル (* 使用可)', 'Window title (* allowed)'],
  uiaPath: ['Đường dẫn UI Automation', 'UI オートメーションのパス', 'UI Automation path'],
  fallbackPoint: [
    'Nếu không tìm thấy: điểm bên trong cửa sổ',
    '見つからない場合: ウィンドウ内の位置',
    'If not found: point inside the window',
  ],
  noTarget: [
    'Chưa có phần tử. Nhấn "Chọn trên màn hình", rồi Ctrl+nhấp vào phần tử.',
    '要素がまだありません。「画面上で選択」を押してから、要素を Ctrl+クリックしてください。',
    'No element yet. Press "Pick on screen", then Ctrl+click the element.',
  ],
  pickHelp: [
    'Rê chuột lên phần tử và Ctrl+nhấp vào nó. Esc để hủy.',
    '要素にマウスを合わせて Ctrl+クリックします。Esc でキャンセル。',
    'Hover the element and Ctrl+click it. Esc cancels.',
  ],
  editPath: ['Sửa đường dẫn', 'パスを編集', 'Edit path'],
  clear: ['Xóa', 'クリア', 'Clear'],
  browse: ['Duyệt…', '参照…', 'Browse…'],
  log: ['Nhật ký', 'ログ', 'Log'],
  errors: ['Lỗi', 'エラー', 'Errors'],
  clearLog: ['Xóa nhật ký', 'ログを消去', 'Clear log'],
  stopKey: ['Dừng ngay', '今すぐ停止', 'Stop now'],
  noLog: ['Chưa chạy lần nào. Nhấn Chạy (F5).', 'まだ実行していません。実行 (F5) を押してください。', 'Not run yet. Press Run (F5).'],
  noVars: ['Chưa có biến nào.', '変数はまだありません。', 'No variables yet.'],
  runOk: ['Chạy xong', '完了', 'Finished'],
  runFailed: ['Lỗi ở bước', 'エラー: ステップ', 'Failed at step'],
  runStopped: ['Đã dừng', '停止しました', 'Stopped'],
  longText: [
    'Văn bản này dài {count} ký tự: chỉ hiện phần đầu và không sửa được ở đây.',
    'このテキストは {count} 文字あります。先頭だけを表示し、ここでは編集できません。',
    'This text holds {count} characters: only its start is shown, and it cannot be edited here.',
  ],
  saved: ['Đã lưu', '保存しました', 'Saved'],
  exported: ['Đã xuất', 'エクスポートしました', 'Exported'],
  recorded: ['bước đã ghi', 'ステップを記録しました', 'steps recorded'],
  unsavedTitle: ['Lưu thay đổi?', '変更を保存しますか？', 'Save changes?'],
  unsavedBody: [
    'Kịch bản "{name}" có thay đổi chưa lưu. Lưu lại trước khi tiếp tục?',
    'シナリオ「{name}」に未保存の変更があります。保存しますか？',
    'The script "{name}" has unsaved changes. Save them before continuing?',
  ],
  waitOpenDialog: ['Đang chờ hộp thoại Mở…', '「開く」ダイアログを待っています…', 'Waiting for the Open dialog…'],
  waitSaveDialog: ['Đang chờ hộp thoại Lưu…', '「保存」ダイアログを待っています…', 'Waiting for the Save dialog…'],
  waitExportDialog: ['Đang chờ hộp thoại chọn nơi xuất…', 'エクスポート先のダイアログを待っています…', 'Waiting for the Export dialog…'],
  waitPathDialog: ['Đang chờ hộp thoại chọn file…', 'ファイル選択ダイアログを待っています…', 'Waiting for the file dialog…'],
  waitDialogHint: [
    'Chọn hoặc hủy trong hộp thoại đó để tiếp tục chỉnh sửa.',
    'そのダイアログで選ぶかキャンセルすると、編集を続けられます。',
    'Choose or cancel in that dialog to go on editing.',
  ],
  saveBtn: ['Lưu', '保存', 'Save'],
  dontSave: ['Không lưu', '保存しない', "Don't save"],
  help: ['Trợ giúp (F1)', 'ヘルプ (F1)', 'Help (F1)'],
  helpTitle: ['Hướng dẫn sử dụng Kolvane', 'Kolvane ユーザーガイド', 'Kolvane user guide'],
  helpSearch: ['Tìm trong hướng dẫn…', 'ガイドを検索…', 'Search the guide…'],
  helpNone: ['Không tìm thấy gì.', '見つかりませんでした。', 'Nothing found.'],
  recent: ['File gần đây', '最近使ったファイル', 'Recent files'],
  recentEmpty: ['Chưa có file nào gần đây', '最近使ったファイルはありません', 'No recent files yet'],
  recentClear: ['Xóa danh sách', '一覧を消去', 'Clear the list'],
  disableSteps: ['Tắt', '無効にする', 'Disable'],
  enableSteps: ['Bật', '有効にする', 'Enable'],
  menuBreakpoint: ['Điểm dừng', 'ブレークポイント', 'Breakpoint'],
  cut: ['Cắt', '切り取り', 'Cut'],
  copy: ['Sao chép', 'コピー', 'Copy'],
  paste: ['Dán', '貼り付け', 'Paste'],
  menuDuplicate: ['Nhân bản', '複製', 'Duplicate'],
  menuDelete: ['Xóa', '削除', 'Delete'],
  desktopOnly: [
    'Chức năng này cần ứng dụng Kolvane cho Windows.',
    'この機能には Kolvane の Windows アプリが必要です。',
    'This needs the Kolvane Windows app.',
  ],
  exportTitle: ['Xuất kịch bản', 'シナリオをエクスポート', 'Export script'],
  fmtBrix: ['File kịch bản', 'シナリオ ファイル', 'Script file'],
  fmtBrixSize: ['vài KB', '数 KB', 'a few KB'],
  fmtBrixDesc: [
    'Nhấp đúp để chạy trên máy có Kolvane. Nhấp chuột phải → Edit để mở trong trình soạn thảo.',
    'Kolvane が入った PC でダブルクリックすると実行します。右クリック → Edit でエディターで開きます。',
    'Double-click to run on a PC with Kolvane. Right-click → Edit opens it in the editor.',
  ],
  fmtExe: ['Ứng dụng độc lập', 'スタンドアロン アプリ', 'Standalone app'],
  fmtExeSize: ['khoảng 2 MB', '約 2 MB', 'about 2 MB'],
  fmtExeDesc: [
    'Chạy được trên máy không cài Kolvane. Mở file .exe này bằng Kolvane để sửa lại kịch bản.',
    'Kolvane が入っていない PC でも実行できます。この .exe を Kolvane で開くと、シナリオを再び編集できます。',
    'Runs on PCs without Kolvane. Open this .exe in Kolvane to edit the script again.',
  ],
  fmtExeWarn: [
    'File exe chưa được ký số: SmartScreen có thể cảnh báo khi tải về.',
    'この exe には署名がありません。ダウンロード時に SmartScreen の警告が出ることがあります。',
    'The exe is not signed: SmartScreen may warn when it is downloaded.',
  ],
  saveTo: ['Lưu vào', '保存先', 'Save to'],
  askBeforeRun: ['Hỏi trước khi chạy', '実行前に確認する', 'Ask before running'],
  runAsAdmin: ['Chạy với quyền quản trị', '管理者として実行', 'Run as administrator'],
  cancel: ['Hủy', 'キャンセル', 'Cancel'],
  ok: ['OK', 'OK', 'OK'],
  noRunner: [
    'Không tìm thấy kolvane-run.exe bên cạnh Kolvane: chỉ xuất được file .brix.',
    'Kolvane と同じ場所に kolvane-run.exe が見つかりません。.brix へのエクスポートのみ可能です。',
    'kolvane-run.exe was not found next to Kolvane: only .brix export works.',
  ],
  scriptName: ['Tên kịch bản', 'シナリオ名', 'Script name'],
  stepDelay: ['Nghỉ giữa các bước (ms)', 'ステップ間の待ち時間 (ms)', 'Pause between steps (ms)'],
  defaultTimeout: ['Thời gian chờ mặc định (giây)', '既定の待機時間 (秒)', 'Default wait (seconds)'],
  defaultRetries: ['Số lần thử lại mặc định', '既定の再試行回数', 'Default retries'],
  showOverlay: ['Hiện thẻ tiến trình khi chạy', '実行中に進行状況カードを表示', 'Show the progress card while running'],
  abortHotkey: ['Phím dừng khẩn cấp', '緊急停止キー', 'Emergency stop key'],
  varName: ['Tên', '名前', 'Name'],
  varValue: ['Giá trị mặc định', '既定値', 'Default value'],
  varAsk: ['Hỏi khi bắt đầu', '開始時に確認', 'Ask at start'],
  varPrompt: ['Câu hỏi', '質問', 'Question'],
  addVar: ['Thêm biến', '変数を追加', 'Add variable'],
  varsHelp: [
    'Dùng {{name}} trong bất kỳ ô nào. {{env.TEMP}}, {{env.USERPROFILE}}… có sẵn; các phần của đường dẫn: {{file.name}}, {{file.stem}}, {{file.ext}}, {{file.dir}}.',
    'どの欄でも {{name}} と書けます。{{env.TEMP}}、{{env.USERPROFILE}}… は組み込みです。パスの各部分: {{file.name}}、{{file.stem}}、{{file.ext}}、{{file.dir}}。',
    'Use {{name}} in any field. {{env.TEMP}}, {{env.USERPROFILE}}… are built in; path parts: {{file.name}}, {{file.stem}}, {{file.ext}}, {{file.dir}}.',
  ],
  close: ['Đóng', '閉じる', 'Close'],
} as const satisfies Record<string, Texts>

export type MessageKey = keyof typeof messages

/** The key's text in the current language. */
export function message(key: MessageKey, lang: Lang = prefs.lang): string {
  return messages[key][LANG_INDEX[lang]]
}

/** The key's text with each "{name}" placeholder replaced by its value. */
export function messageWith(key: MessageKey, values: Record<string, string | number>, lang: Lang = prefs.lang): string {
  return message(key, lang).replace(/(?<!\{)\{(\w+)\}(?!\})/g, (whole, name: string) =>
    name in values ? String(values[name]) : whole,
  )
}

/** The member of a catalog text in the current language. */
export function localized(text: LocalizedText, lang: Lang = prefs.lang): string {
  return text[lang]
}
