// The interface's own description of the 42 step types: category, glyph,
// labels in the three interface languages, and the fields that the property
// panel shows for a step's params. The same table gives the defaults of a
// new step, the one-line summary of each row, the variable a step fills and
// the check that marks a step incomplete. The runner never reads this table;
// where its own defaults differ, the value in the file decides.

export type Lang = 'vi' | 'ja' | 'en'

export interface LocalizedText {
  vi: string
  ja: string
  en: string
}

export type Params = Record<string, unknown>

export type FieldKind =
  | 'path'
  | 'text'
  | 'bool'
  | 'window'
  | 'target'
  | 'select'
  | 'number'
  | 'multiline'
  | 'keys'
  | 'var'
  | 'url'
  | 'selector'
  | 'code'
  | 'cond'

export interface FieldOption {
  value: string
  label: LocalizedText
}

export interface FieldSpec {
  /** The `params` member the field edits. */
  key: string
  kind: FieldKind
  label: LocalizedText
  /** The value may not be empty. */
  required?: boolean
  /** Target and window fields only: the value may stay empty. */
  optional?: boolean
  /** Written at creation, shown while the member is absent (unless `absent` says otherwise). */
  default?: unknown
  /**
   * What the runner takes while the member is absent, where that is not `default`: a file without
   * the member, or a field the user emptied, shows what will run rather than what a new step holds.
   */
  absent?: unknown
  options?: FieldOption[]
  hint?: LocalizedText
  /** While false the field is hidden and does not count as missing. */
  show?: (params: Params) => boolean
}

/** A count loop without a count, or with one the runner cannot read as a number, runs one round. */
export const loopCountWhenAbsent = 1

export type CategoryId = 'app' | 'ui' | 'web' | 'system' | 'flow'

export interface StepCategory {
  id: CategoryId
  label: LocalizedText
}

export interface StepCatalogEntry {
  type: string
  cat: CategoryId
  /** Glyph name of the Icon component. */
  icon: string
  label: LocalizedText
  /** Waits for a window, element or page element: shows the per-step wait field. */
  waits: boolean
  block?: 'if' | 'loop'
  fields: FieldSpec[]
}

/** Window selector inside params (title, process and class patterns). */
export interface WinSel {
  title?: string
  process?: string
  class?: string
}

export interface PathSeg {
  type?: string
  name?: string
  aid?: string
  cls?: string
  idx?: number
}

export interface Target {
  window?: WinSel
  path?: PathSeg[]
  point?: { x: number; y: number }
}

export function t(vi: string, ja: string, en: string): LocalizedText {
  return { vi, ja, en }
}

export const stepCategories: readonly StepCategory[] = [
  { id: 'app', label: t('App & cửa sổ', 'アプリとウィンドウ', 'Apps & windows') },
  { id: 'ui', label: t('Giao diện', '画面操作', 'User interface') },
  { id: 'web', label: t('Trình duyệt', 'ブラウザ', 'Browser') },
  { id: 'system', label: t('Terminal & file', 'ターミナルとファイル', 'Terminal & files') },
  { id: 'flow', label: t('Luồng', 'フロー', 'Flow') },
]

// ---- field builders ------------------------------------------------------

type FieldExtra = Omit<FieldSpec, 'key' | 'kind' | 'label'>

function field(key: string, kind: FieldKind, label: LocalizedText, extra: FieldExtra = {}): FieldSpec {
  return { key, kind, label, ...extra }
}

function opt(value: string, label: LocalizedText): FieldOption {
  return { value, label }
}

function windowField(label = t('Cửa sổ', 'ウィンドウ', 'Window'), optional = false): FieldSpec {
  return optional ? field('window', 'window', label, { optional: true }) : field('window', 'window', label)
}

function targetField(label = t('Phần tử đích', '対象の要素', 'Target element'), optional = false): FieldSpec {
  return optional ? field('target', 'target', label, { optional: true }) : field('target', 'target', label)
}

function varField(
  label = t('Lưu vào biến', '変数に保存', 'Save to variable'),
  required = true,
  key = 'var',
  extra: FieldExtra = {},
): FieldSpec {
  return field(key, 'var', label, required ? { required: true, ...extra } : extra)
}

function pathField(label = t('Đường dẫn', 'パス', 'Path'), key = 'path', extra: FieldExtra = {}): FieldSpec {
  return field(key, 'path', label, { required: true, ...extra })
}

function stateField(): FieldSpec {
  return field('state', 'select', t('Chờ đến khi', '待つ条件', 'Wait until'), {
    default: 'appear',
    options: [
      opt('appear', t('Xuất hiện', '表示されるまで', 'It appears')),
      opt('disappear', t('Biến mất', '消えるまで', 'It disappears')),
    ],
  })
}

function selectorField(): FieldSpec {
  return field('selector', 'selector', t('CSS selector', 'CSS セレクター', 'CSS selector'), {
    required: true,
    hint: t('Ví dụ: #login, button.primary', '例: #login, button.primary', 'e.g. #login, button.primary'),
  })
}

const clearFirst = t('Xóa nội dung ô trước', '先に入力欄をクリア', 'Clear the field first')

function fileCopyFields(): FieldSpec[] {
  return [
    pathField(t('Từ (cho phép ký tự đại diện)', 'コピー元 (ワイルドカード可)', 'From (wildcards allowed)'), 'from'),
    pathField(t('Đến (file, hoặc thư mục\\)', 'コピー先 (ファイル、またはフォルダー\\)', 'To (file, or folder\\)'), 'to'),
    field('overwrite', 'bool', t('Ghi đè file đã có', '既存のファイルを上書き', 'Overwrite existing'), { default: true }),
  ]
}

const loopMode = (p: Params): unknown => p.mode

// ---- the catalog, in the runner's order ------------------------------------

const entries: StepCatalogEntry[] = [
  {
    type: 'launch', cat: 'app', icon: 'app', waits: true,
    label: t('Mở ứng dụng', 'アプリを起動', 'Launch app'),
    fields: [
      pathField(t('Chương trình', 'プログラム', 'Program'), 'path', {
        hint: t('Ví dụ: notepad.exe hoặc C:\\…\\app.exe', '例: notepad.exe または C:\\…\\app.exe', 'e.g. notepad.exe or C:\\…\\app.exe'),
      }),
      field('args', 'text', t('Tham số', '引数', 'Arguments')),
      field('cwd', 'path', t('Thư mục làm việc', '作業フォルダー', 'Working folder')),
      field('wait', 'bool', t('Chờ cửa sổ của nó', 'ウィンドウが開くまで待つ', 'Wait for its window'), { default: true }),
      windowField(t('Hoặc chờ cửa sổ này', 'またはこのウィンドウを待つ', 'Or wait for this window'), true),
    ],
  },
  {
    type: 'open', cat: 'app', icon: 'folder', waits: false,
    label: t('Mở file / thư mục / URL', 'ファイル/フォルダー/URL を開く', 'Open file / folder / URL'),
    fields: [
      pathField(t('Mở', '開く対象', 'Open'), 'target', {
        hint: t(
          'Một file, một thư mục (mở bằng Explorer) hoặc địa chỉ web https://',
          'ファイル、フォルダー (エクスプローラーで開きます)、または https:// で始まる Web アドレス',
          'A file, a folder (opens Explorer) or a secure web address (https://)',
        ),
      }),
    ],
  },
  {
    type: 'window.focus', cat: 'app', icon: 'window', waits: true,
    label: t('Chuyển tới cửa sổ', 'ウィンドウをアクティブにする', 'Focus window'),
    fields: [windowField()],
  },
  {
    type: 'window.wait', cat: 'app', icon: 'window', waits: true,
    label: t('Chờ cửa sổ', 'ウィンドウを待つ', 'Wait for window'),
    fields: [windowField(), stateField()],
  },
  {
    type: 'window.close', cat: 'app', icon: 'x', waits: true,
    label: t('Đóng cửa sổ', 'ウィンドウを閉じる', 'Close window'),
    fields: [windowField()],
  },
  {
    type: 'window.state', cat: 'app', icon: 'window', waits: true,
    label: t('Phóng to / thu nhỏ', '最大化/最小化', 'Maximize / minimize'),
    fields: [
      windowField(),
      field('state', 'select', t('Trạng thái', '状態', 'State'), {
        default: 'maximize',
        options: [
          opt('maximize', t('Phóng to', '最大化', 'Maximize')),
          opt('minimize', t('Thu nhỏ', '最小化', 'Minimize')),
          opt('restore', t('Khôi phục', '元のサイズに戻す', 'Restore')),
        ],
      }),
    ],
  },
  {
    type: 'window.move', cat: 'app', icon: 'window', waits: true,
    label: t('Di chuyển cửa sổ', 'ウィンドウを移動', 'Move window'),
    fields: [
      windowField(),
      field('x', 'number', t('X', 'X', 'X'), { default: 0 }),
      field('y', 'number', t('Y', 'Y', 'Y'), { default: 0 }),
      field('width', 'number', t('Chiều rộng (0 = giữ nguyên)', '幅 (0 = 変更しない)', 'Width (0 = keep)'), { default: 0 }),
      field('height', 'number', t('Chiều cao (0 = giữ nguyên)', '高さ (0 = 変更しない)', 'Height (0 = keep)'), { default: 0 }),
    ],
  },
  {
    type: 'ui.click', cat: 'ui', icon: 'click', waits: true,
    label: t('Nhấp chuột', 'クリック', 'Click'),
    fields: [
      targetField(),
      field('button', 'select', t('Nút chuột', 'マウスボタン', 'Mouse button'), {
        default: 'left',
        options: [
          opt('left', t('Trái', '左', 'Left')),
          opt('right', t('Phải', '右', 'Right')),
          opt('double', t('Nhấp đúp', 'ダブルクリック', 'Double')),
          opt('middle', t('Giữa', '中央', 'Middle')),
        ],
      }),
      field('mods', 'select', t('Giữ phím khi nhấp', 'クリック中に押すキー', 'Hold keys while clicking'), {
        default: '',
        options: [
          opt('', t('Không', 'なし', 'None')),
          ...['Ctrl', 'Shift', 'Alt', 'Ctrl+Shift'].map((k) => opt(k, t(k, k, k))),
        ],
      }),
      field('mode', 'select', t('Cách thực hiện', '方法', 'How'), {
        default: 'mouse',
        options: [
          opt('mouse', t('Di chuột tới rồi nhấp', 'マウスを動かしてクリック', 'Move the mouse and click')),
          opt('invoke', t('UI Automation (không dùng chuột)', 'UI オートメーション (マウスを使わない)', 'UI Automation (no mouse)')),
        ],
      }),
    ],
  },
  {
    type: 'ui.type', cat: 'ui', icon: 'type', waits: true,
    label: t('Nhập văn bản', '文字を入力', 'Type text'),
    fields: [
      field('text', 'multiline', t('Văn bản', 'テキスト', 'Text'), {
        required: true,
        hint: t('Dùng {{variable}} để chèn giá trị', '{{variable}} と書くと値を差し込めます', 'Use {{variable}} to insert values'),
      }),
      targetField(t('Nhập vào (để trống = cửa sổ đang chọn)', '入力先 (空欄 = アクティブなウィンドウ)', 'Type into (empty = focused window)'), true),
      field('mode', 'select', t('Cách thực hiện', '方法', 'How'), {
        default: 'keys',
        options: [
          opt('keys', t('Gõ phím', 'キー入力', 'Key presses')),
          opt('paste', t('Dán (clipboard)', '貼り付け (クリップボード)', 'Paste (clipboard)')),
          opt('value', t('Đặt giá trị (UI Automation)', '値を設定 (UI オートメーション)', 'Set value (UI Automation)')),
        ],
      }),
      field('clear', 'bool', clearFirst, { default: false }),
    ],
  },
  {
    type: 'ui.keys', cat: 'ui', icon: 'keyboard', waits: false,
    label: t('Nhấn phím', 'キーを押す', 'Press keys'),
    fields: [
      field('keys', 'keys', t('Phím', 'キー', 'Keys'), {
        required: true,
        hint: t('Ví dụ: Ctrl+S, Alt+F4, Tab Tab Enter', '例: Ctrl+S, Alt+F4, Tab Tab Enter', 'e.g. Ctrl+S, Alt+F4, Tab Tab Enter'),
      }),
      targetField(t('Gửi tới (để trống = cửa sổ đang chọn)', '送信先 (空欄 = アクティブなウィンドウ)', 'Send to (empty = focused window)'), true),
    ],
  },
  {
    type: 'ui.wait', cat: 'ui', icon: 'clock', waits: true,
    label: t('Chờ phần tử', '要素を待つ', 'Wait for element'),
    fields: [targetField(), stateField()],
  },
  {
    type: 'ui.read', cat: 'ui', icon: 'eye', waits: true,
    label: t('Đọc phần tử', '要素を読み取る', 'Read element'),
    fields: [
      targetField(),
      field('prop', 'select', t('Đọc', '読み取る内容', 'Read'), {
        default: 'text',
        options: [
          opt('text', t('Văn bản', 'テキスト', 'Text')),
          opt('value', t('Giá trị', '値', 'Value')),
          opt('name', t('Tên', '名前', 'Name')),
        ],
      }),
      varField(),
    ],
  },
  {
    type: 'mouse.move', cat: 'ui', icon: 'mouse', waits: false,
    label: t('Di chuyển chuột', 'マウスを移動', 'Move mouse'),
    fields: [
      field('x', 'number', t('X', 'X', 'X'), { default: 0 }),
      field('y', 'number', t('Y', 'Y', 'Y'), { default: 0 }),
      windowField(t('Tính theo cửa sổ (để trống = màn hình)', '基準のウィンドウ (空欄 = 画面全体)', 'Relative to window (empty = screen)'), true),
    ],
  },
  {
    type: 'mouse.scroll', cat: 'ui', icon: 'mouse', waits: false,
    label: t('Cuộn', 'スクロール', 'Scroll'),
    fields: [
      field('amount', 'number', t('Số nấc (số âm = cuộn xuống)', 'ノッチ数 (マイナス = 下へ)', 'Notches (negative = down)'), { default: -3 }),
      targetField(t('Trên phần tử', '対象の要素の上で', 'Over element'), true),
    ],
  },
  {
    type: 'browser.open', cat: 'web', icon: 'globe', waits: false,
    label: t('Mở trình duyệt', 'ブラウザを開く', 'Open browser'),
    fields: [
      field('browser', 'select', t('Trình duyệt', 'ブラウザ', 'Browser'), {
        default: 'edge',
        options: [
          opt('edge', t('Microsoft Edge', 'Microsoft Edge', 'Microsoft Edge')),
          opt('chrome', t('Google Chrome', 'Google Chrome', 'Google Chrome')),
        ],
      }),
      field('url', 'url', t('URL', 'URL', 'URL'), { required: true }),
      field('private', 'bool', t('Cửa sổ ẩn danh', 'プライベート ウィンドウ', 'Private window'), { default: false }),
    ],
  },
  {
    type: 'browser.navigate', cat: 'web', icon: 'globe', waits: true,
    label: t('Đi tới trang', 'ページに移動', 'Go to page'),
    fields: [field('url', 'url', t('URL', 'URL', 'URL'), { required: true })],
  },
  {
    type: 'browser.click', cat: 'web', icon: 'click', waits: true,
    label: t('Nhấp trên trang', 'ページ上でクリック', 'Click on page'),
    fields: [selectorField()],
  },
  {
    type: 'browser.type', cat: 'web', icon: 'type', waits: true,
    label: t('Nhập trên trang', 'ページに入力', 'Type on page'),
    fields: [
      selectorField(),
      field('text', 'multiline', t('Văn bản', 'テキスト', 'Text')),
      field('clear', 'bool', clearFirst, { default: true }),
      field('submit', 'bool', t('Nhấn Enter sau khi nhập', '入力後に Enter を押す', 'Press Enter afterwards'), { default: false }),
    ],
  },
  {
    type: 'browser.wait', cat: 'web', icon: 'clock', waits: true,
    label: t('Chờ trên trang', 'ページで待つ', 'Wait on page'),
    fields: [selectorField(), stateField()],
  },
  {
    type: 'browser.read', cat: 'web', icon: 'eye', waits: true,
    label: t('Đọc từ trang', 'ページから読み取る', 'Read from page'),
    fields: [
      selectorField(),
      field('prop', 'text', t(
        'Đọc (text, value, html hoặc một thuộc tính)',
        '読み取る内容 (text、value、html または属性名)',
        'Read (text, value, html or an attribute)',
      ), { default: 'text' }),
      varField(),
    ],
  },
  {
    type: 'browser.eval', cat: 'web', icon: 'code', waits: false,
    label: t('Chạy JavaScript', 'JavaScript を実行', 'Run JavaScript'),
    fields: [
      field('script', 'code', t('JavaScript', 'JavaScript', 'JavaScript'), {
        required: true,
        hint: t('Trả về giá trị của biểu thức cuối cùng', '最後の式の値が結果として返されます', 'The value of the last expression is returned'),
      }),
      varField(t('Lưu kết quả vào', '結果を保存する変数', 'Save the result to'), false),
    ],
  },
  {
    type: 'browser.close', cat: 'web', icon: 'x', waits: false,
    label: t('Đóng trình duyệt', 'ブラウザを閉じる', 'Close browser'),
    fields: [
      field('all', 'bool', t(
        'Đóng cả trình duyệt (không chỉ thẻ hiện tại)',
        'ブラウザ全体を閉じる (タブだけでなく)',
        'Close the whole browser (not just the tab)',
      ), { default: true }),
    ],
  },
  {
    type: 'shell.run', cat: 'system', icon: 'terminal', waits: false,
    label: t('Chạy lệnh', 'コマンドを実行', 'Run command'),
    fields: [
      field('shell', 'select', t('Shell', 'シェル', 'Shell'), {
        default: 'cmd',
        options: [
          opt('cmd', t('Command Prompt (cmd)', 'コマンド プロンプト (cmd)', 'Command Prompt (cmd)')),
          opt('powershell', t('PowerShell', 'PowerShell', 'PowerShell')),
        ],
      }),
      field('command', 'multiline', t('Lệnh', 'コマンド', 'Command'), { required: true }),
      field('cwd', 'path', t('Chạy trong thư mục', '実行するフォルダー', 'Run in folder')),
      varField(t('Lưu kết quả xuất ra vào', '出力を保存する変数', 'Save output to'), false),
      varField(t('Lưu mã thoát vào', '終了コードを保存する変数', 'Save exit code to'), false, 'exitVar'),
      field('failOnError', 'bool', t('Báo lỗi khi mã thoát khác 0', '終了コードが 0 以外ならエラーにする', 'Fail when the exit code is not 0'), { default: true }),
      field('show', 'bool', t('Hiện cửa sổ terminal', 'ターミナル ウィンドウを表示', 'Show the terminal window'), { default: false }),
      field('wait', 'bool', t('Chờ đến khi chạy xong', '終了するまで待つ', 'Wait until it finishes'), { default: true }),
    ],
  },
  {
    type: 'file.copy', cat: 'system', icon: 'file', waits: false,
    label: t('Sao chép file', 'ファイルをコピー', 'Copy file'),
    fields: fileCopyFields(),
  },
  {
    type: 'file.move', cat: 'system', icon: 'file', waits: false,
    label: t('Di chuyển file', 'ファイルを移動', 'Move file'),
    fields: fileCopyFields(),
  },
  {
    type: 'file.delete', cat: 'system', icon: 'trash', waits: false,
    label: t('Xóa file', 'ファイルを削除', 'Delete file'),
    fields: [
      pathField(t('File / thư mục (cho phép ký tự đại diện)', 'ファイル/フォルダー (ワイルドカード可)', 'File / folder (wildcards allowed)')),
      field('recursive', 'bool', t('Gồm cả thư mục con', 'サブフォルダーも含める', 'Include sub-folders'), { default: false }),
    ],
  },
  {
    type: 'file.read', cat: 'system', icon: 'file', waits: false,
    label: t('Đọc file', 'ファイルを読み込む', 'Read file'),
    fields: [pathField(), varField()],
  },
  {
    type: 'file.write', cat: 'system', icon: 'file', waits: false,
    label: t('Ghi file', 'ファイルに書き込む', 'Write file'),
    fields: [
      pathField(),
      field('text', 'multiline', t('Văn bản', 'テキスト', 'Text')),
      field('append', 'bool', t('Ghi nối vào cuối', '末尾に追記', 'Append'), { default: false }),
    ],
  },
  {
    type: 'file.exists', cat: 'system', icon: 'file', waits: false,
    label: t('Kiểm tra file tồn tại', 'ファイルの存在を確認', 'File exists'),
    fields: [pathField(), varField()],
  },
  {
    type: 'clipboard.get', cat: 'system', icon: 'clipboard', waits: false,
    label: t('Lấy nội dung clipboard', 'クリップボードを取得', 'Get clipboard'),
    fields: [varField()],
  },
  {
    type: 'clipboard.set', cat: 'system', icon: 'clipboard', waits: false,
    label: t('Đặt nội dung clipboard', 'クリップボードに設定', 'Set clipboard'),
    fields: [field('text', 'multiline', t('Văn bản', 'テキスト', 'Text'))],
  },
  {
    type: 'screenshot', cat: 'system', icon: 'camera', waits: false,
    label: t('Chụp màn hình', 'スクリーンショット', 'Screenshot'),
    fields: [
      pathField(t('Lưu thành (.png)', '保存先 (.png)', 'Save as (.png)')),
      windowField(t('Chỉ cửa sổ này (để trống = toàn màn hình)', 'このウィンドウのみ (空欄 = 画面全体)', 'Only this window (empty = whole screen)'), true),
    ],
  },
  {
    type: 'wait', cat: 'flow', icon: 'clock', waits: false,
    label: t('Chờ', '待機', 'Wait'),
    fields: [field('seconds', 'number', t('Số giây', '秒数', 'Seconds'), { default: 1 })],
  },
  {
    type: 'set', cat: 'flow', icon: 'braces', waits: false,
    label: t('Gán biến', '変数を設定', 'Set variable'),
    fields: [
      varField(t('Biến', '変数', 'Variable')),
      field('value', 'text', t('Giá trị', '値', 'Value')),
      field('expr', 'bool', t(
        'Tính như một biểu thức (ví dụ: count + 1)',
        '式として計算する (例: count + 1)',
        'Evaluate as an expression (e.g. count + 1)',
      ), { default: false }),
    ],
  },
  {
    type: 'if', cat: 'flow', icon: 'branch', waits: false, block: 'if',
    label: t('Nếu / ngược lại', '条件分岐 (If / Else)', 'If / else'),
    fields: [
      field('cond', 'cond', t('Điều kiện', '条件', 'Condition'), {
        required: true,
        hint: t('Ví dụ: count > 0 && contains(out, "OK")', '例: count > 0 && contains(out, "OK")', 'e.g. count > 0 && contains(out, "OK")'),
      }),
    ],
  },
  {
    type: 'loop', cat: 'flow', icon: 'repeat', waits: false, block: 'loop',
    label: t('Vòng lặp', '繰り返し', 'Loop'),
    fields: [
      field('mode', 'select', t('Lặp lại', '繰り返し方法', 'Repeat'), {
        default: 'count',
        options: [
          opt('count', t('Một số lần', '指定した回数', 'A number of times')),
          opt('files', t('Với mỗi file', 'ファイルごとに', 'For each file')),
          opt('lines', t('Với mỗi dòng', '行ごとに', 'For each line')),
          opt('while', t('Khi điều kiện còn đúng', '条件が成り立つ間', 'While a condition holds')),
        ],
      }),
      field('count', 'number', t('Số lần', '回数', 'Times'), {
        default: 3,
        absent: loopCountWhenAbsent,
        show: (p) => loopMode(p) === 'count' || loopMode(p) === undefined,
      }),
      field('pattern', 'path', t('Các file (ví dụ: D:\\Reports\\*.xlsx)', 'ファイル (例: D:\\Reports\\*.xlsx)', 'Files (e.g. D:\\Reports\\*.xlsx)'), {
        show: (p) => loopMode(p) === 'files',
      }),
      field('text', 'multiline', t('Danh sách (mỗi dòng một mục)', 'リスト (1 行に 1 項目)', 'List (one item per line)'), {
        show: (p) => loopMode(p) === 'lines',
      }),
      field('cond', 'cond', t('Điều kiện', '条件', 'Condition'), {
        show: (p) => loopMode(p) === 'while',
      }),
      varField(t('Biến cho mục hiện tại', '現在の項目を入れる変数', 'Variable for the current item'), false, 'var', {
        show: (p) => loopMode(p) !== 'while',
      }),
      varField(t('Biến cho số vòng (1, 2, 3…)', '周回数を入れる変数 (1, 2, 3…)', 'Variable for the round (1, 2, 3…)'), false, 'indexVar'),
    ],
  },
  {
    type: 'break', cat: 'flow', icon: 'stop', waits: false,
    label: t('Thoát vòng lặp', 'ループを抜ける', 'Break loop'),
    fields: [],
  },
  {
    type: 'continue', cat: 'flow', icon: 'repeat', waits: false,
    label: t('Sang vòng tiếp theo', '次の周回へ', 'Next round'),
    fields: [],
  },
  {
    type: 'stop', cat: 'flow', icon: 'stop', waits: false,
    label: t('Dừng kịch bản', 'シナリオを停止', 'Stop script'),
    fields: [],
  },
  {
    type: 'message', cat: 'flow', icon: 'message', waits: false,
    label: t('Thông báo', 'メッセージ', 'Message'),
    fields: [
      field('text', 'multiline', t('Nội dung', '本文', 'Text'), { required: true }),
      field('title', 'text', t('Tiêu đề', 'タイトル', 'Title')),
    ],
  },
  {
    type: 'ask', cat: 'flow', icon: 'message', waits: false,
    label: t('Hỏi người dùng', 'ユーザーに質問', 'Ask user'),
    fields: [
      field('prompt', 'text', t('Câu hỏi', '質問', 'Question'), { required: true }),
      field('default', 'text', t('Câu trả lời mặc định', '既定の回答', 'Default answer')),
      varField(),
    ],
  },
  {
    type: 'run', cat: 'flow', icon: 'play', waits: false,
    label: t('Chạy kịch bản khác', '別のシナリオを実行', 'Run another script'),
    fields: [pathField(t('File .brix', '.brix ファイル', '.brix file'))],
  },
]

/** The 42 entries in the runner's catalog order. */
export const stepCatalog: readonly StepCatalogEntry[] = entries

const byType: ReadonlyMap<string, StepCatalogEntry> = new Map(entries.map((e) => [e.type, e]))

export function catalogEntry(type: string): StepCatalogEntry | undefined {
  return byType.get(type)
}

/** The entries of one category, in catalog order (the palette's groups). */
export function entriesOfCategory(cat: CategoryId): StepCatalogEntry[] {
  return entries.filter((e) => e.cat === cat)
}

/**
 * The value a field shows for these params: the member, else what stands for its absence. A null
 * member stands for nothing the runner reads, so it shows as absent.
 */
export function shownParam(f: FieldSpec, params: Params): unknown {
  const v = Object.prototype.hasOwnProperty.call(params, f.key) ? params[f.key] : undefined
  return v === undefined || v === null ? absentValue(f) : v
}

/** What a field shows while its member is absent; the empty text when nothing stands for it. */
export function absentValue(f: FieldSpec): unknown {
  if (f.absent !== undefined) return f.absent
  return f.default !== undefined ? f.default : ''
}

/** Whether a field is shown for these params. */
export function fieldShown(f: FieldSpec, params: Params): boolean {
  return f.show ? f.show(params) : true
}

function cloneDefault(v: unknown): unknown {
  return v !== null && typeof v === 'object' ? structuredClone(v) : v
}

/** Every field default of the type under its key, hidden fields included. */
export function defaultParams(type: string): Params {
  const out: Params = {}
  const e = byType.get(type)
  if (!e) return out
  for (const f of e.fields) if (f.default !== undefined) out[f.key] = cloneDefault(f.default)
  return out
}

// ---- summaries -------------------------------------------------------------

export function asText(v: unknown): string {
  if (v === undefined || v === null) return ''
  if (typeof v === 'string') return v
  if (typeof v === 'object') return JSON.stringify(v)
  return String(v)
}

const space = /\s/

/**
 * Collapses white space and cuts to at most `max` characters with an ellipsis. Reads no more of the
 * text than it shows: a value may hold a hundred million characters, and a copy of it per row
 * and per redraw took the page's memory.
 */
export function shortText(v: unknown, max = 48): string {
  const out: string[] = []
  let blank = false
  for (const ch of asText(v)) {
    if (space.test(ch)) {
      blank = out.length > 0
      continue
    }
    if (blank) out.push(' ')
    blank = false
    out.push(ch)
    if (out.length > max) break
  }
  if (out.length <= max) return out.join('')
  return out.slice(0, max - 1).join('') + '…'
}

function obj(v: unknown): Record<string, unknown> | undefined {
  return v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : undefined
}

export function windowLabel(w: unknown): string {
  const o = obj(w)
  if (!o) return ''
  const process = asText(o.process)
  const title = asText(o.title)
  const parts: string[] = []
  if (process) parts.push(process)
  if (title) parts.push(`"${title}"`)
  if (parts.length) return parts.join(' · ')
  const cls = asText(o.class)
  return cls ? `[${cls}]` : ''
}

export function targetLabel(tg: unknown): string {
  const o = obj(tg)
  if (!o) return ''
  const path = Array.isArray(o.path) ? o.path : []
  if (path.length) {
    const seg = obj(path[path.length - 1]) ?? {}
    const type = asText(seg.type) || 'Element'
    const name = asText(seg.name)
    const aid = asText(seg.aid)
    if (name) return `${type} "${name}"`
    if (aid) return `${type} #${aid}`
    return type
  }
  const pt = obj(o.point)
  if (pt) return `${asText(pt.x)}, ${asText(pt.y)} · ${windowLabel(o.window)}`
  return windowLabel(o.window)
}

function orDefault(v: unknown, d: unknown): unknown {
  return v === undefined || v === null ? d : v
}

function quoted(v: unknown, max: number): string {
  const s = shortText(v, max)
  return s ? `"${s}"` : ''
}

/** The one-line summary shown in the step's row. */
export function stepSummary(type: string, params: Params): string {
  const p = params ?? {}
  switch (type) {
    case 'launch':
      return shortText(p.path)
    case 'open':
      return shortText(p.target)
    case 'window.focus':
    case 'window.wait':
    case 'window.close':
    case 'window.state':
    case 'window.move':
      return windowLabel(p.window)
    case 'ui.click':
    case 'ui.wait':
    case 'ui.read':
      return targetLabel(p.target)
    case 'ui.type':
    case 'clipboard.set':
    case 'message':
      return quoted(p.text, 40)
    case 'ui.keys':
      return asText(p.keys)
    case 'mouse.move':
      return `${asText(orDefault(p.x, 0))}, ${asText(orDefault(p.y, 0))}`
    case 'mouse.scroll':
      return asText(orDefault(p.amount, -3))
    case 'browser.open':
    case 'browser.navigate':
      return shortText(p.url)
    case 'browser.click':
    case 'browser.type':
    case 'browser.wait':
    case 'browser.read':
      return asText(p.selector)
    case 'browser.eval':
      return shortText(p.script, 40)
    case 'shell.run':
      return shortText(p.command)
    case 'file.copy':
    case 'file.move':
      return `${shortText(p.from, 28)} → ${shortText(p.to, 28)}`
    case 'file.delete':
    case 'file.read':
    case 'file.write':
    case 'file.exists':
    case 'screenshot':
    case 'run':
      return shortText(p.path)
    case 'wait':
      return `${asText(orDefault(p.seconds, 1))} s`
    case 'set': {
      const v = asText(p.var)
      return v ? `${v} = ${shortText(p.value, 36)}` : ''
    }
    case 'if':
      return asText(p.cond)
    case 'loop':
      switch (p.mode) {
        case 'files':
          return shortText(p.pattern)
        case 'lines':
          return shortText(p.text, 36)
        case 'while':
          return asText(p.cond)
        default:
          return `${asText(orDefault(p.count, loopCountWhenAbsent))}×`
      }
    case 'ask':
      return shortText(p.prompt)
    default:
      return ''
  }
}

/** The variable the step fills, shown after an arrow in its row; empty for none. */
export function outputVariable(type: string, params: Params): string {
  const p = params ?? {}
  if (type === 'set') return ''
  if (type === 'loop' && p.mode === 'while') return ''
  return asText(p.var)
}

function blank(v: unknown): boolean {
  return v === undefined || v === null || (typeof v === 'string' && v.trim() === '')
}

function targetEmpty(v: unknown): boolean {
  const o = obj(v)
  if (!o) return true
  const path = Array.isArray(o.path) ? o.path : []
  const w = obj(o.window) ?? {}
  return path.length === 0 && !obj(o.point) && !asText(w.title) && !asText(w.process)
}

function windowEmpty(v: unknown): boolean {
  const w = obj(v)
  if (!w) return true
  return !asText(w.title) && !asText(w.process) && !asText(w.class)
}

/** The keys of the fields that make the step incomplete, in field order. */
export function missingFields(type: string, params: Params): string[] {
  const e = byType.get(type)
  if (!e) return ['unknown']
  const p = params ?? {}
  const out: string[] = []
  for (const f of e.fields) {
    if (!fieldShown(f, p)) continue
    const v = p[f.key]
    if (f.kind === 'target') {
      if (!f.optional && targetEmpty(v)) out.push(f.key)
    } else if (f.kind === 'window') {
      if (!f.optional && windowEmpty(v)) out.push(f.key)
    } else if (f.required && blank(v)) {
      out.push(f.key)
    }
  }
  return out
}
