// The built-in user guide: ten topics in Vietnamese, Japanese and English, and the shortcut table.

export type Lang3 = [string, string, string]

export interface HelpTopic {
  id: string
  icon: string
  title: Lang3
  body: Lang3
}

/** Key caps for a combination: each part of "Ctrl+K" in its own cap, joined by "+". */
export function keyCaps(combo: string): string {
  // "Alt+↑" and "Ctrl+Shift+S" split at "+"; a lone "+" key does not occur in the guide.
  return combo
    .split('+')
    .map((part) => `<kbd>${escapeHtml(part)}</kbd>`)
    .join('+')
}

function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
}

const k = keyCaps

/** The 23 rows of the shortcut table: keys, then the action in vi, ja, en. */
export const keyRows: { keys: string; action: Lang3 }[] = [
  { keys: 'F1', action: ['Hướng dẫn này', 'このガイド', 'This guide'] },
  { keys: 'F5', action: ['Chạy / chạy tiếp', '実行 / 続行', 'Run / continue'] },
  { keys: 'Shift+F5', action: ['Dừng', '停止', 'Stop'] },
  { keys: 'F9', action: ['Bật / tắt điểm dừng', 'ブレークポイントの切り替え', 'Toggle breakpoint'] },
  { keys: 'F10', action: ['Bước tiếp theo (khi đang tạm dừng)', '次のステップ（一時停止中）', 'Next step (while paused)'] },
  { keys: 'Pause', action: ['Dừng ngay kịch bản đang chạy', '実行中のシナリオをすぐに止める', 'Stop a running script at once'] },
  { keys: 'Ctrl+K', action: ['Tìm thao tác', 'アクションを検索', 'Search actions'] },
  { keys: 'Space', action: ['Tắt / bật các bước đã chọn', '選択したステップを無効 / 有効にする', 'Disable / enable selected steps'] },
  { keys: 'Ctrl+C', action: ['Sao chép bước', 'ステップをコピー', 'Copy steps'] },
  { keys: 'Ctrl+X', action: ['Cắt bước', 'ステップを切り取り', 'Cut steps'] },
  { keys: 'Ctrl+V', action: ['Dán bước', 'ステップを貼り付け', 'Paste steps'] },
  { keys: 'Ctrl+D', action: ['Nhân bản', '複製', 'Duplicate'] },
  { keys: 'Delete', action: ['Xoá bước', 'ステップを削除', 'Delete steps'] },
  { keys: 'Ctrl+A', action: ['Chọn tất cả', 'すべて選択', 'Select all'] },
  { keys: 'Alt+↑', action: ['Đưa bước lên', 'ステップを上へ移動', 'Move step up'] },
  { keys: 'Alt+↓', action: ['Đưa bước xuống', 'ステップを下へ移動', 'Move step down'] },
  { keys: 'Ctrl+Z', action: ['Hoàn tác', '元に戻す', 'Undo'] },
  { keys: 'Ctrl+Y', action: ['Làm lại', 'やり直し', 'Redo'] },
  { keys: 'Ctrl+S', action: ['Lưu', '保存', 'Save'] },
  { keys: 'Ctrl+Shift+S', action: ['Lưu thành…', '名前を付けて保存…', 'Save as…'] },
  { keys: 'Ctrl+O', action: ['Mở', '開く', 'Open'] },
  { keys: 'Ctrl+N', action: ['Kịch bản mới', '新しいシナリオ', 'New script'] },
  { keys: 'Esc', action: ['Bỏ chọn / huỷ chọn phần tử', '選択を解除 / 要素の指定を取り消す', 'Clear selection / cancel picking'] },
]

function keyTable(lang: number): string {
  const rows = keyRows
    .map((row) => `<tr><td>${k(row.keys)}</td><td>${escapeHtml(row.action[lang])}</td></tr>`)
    .join('')
  return `<table class="help-keys"><tbody>${rows}</tbody></table>`
}

export const helpTopics: HelpTopic[] = [
  {
    id: 'start',
    icon: 'play',
    title: ['Bắt đầu', 'はじめに', 'Getting started'],
    body: [
      `<p>Một <b>kịch bản</b> là danh sách các bước mà Kolvane làm thay bạn, lần lượt từ trên xuống: mở chương trình, bấm nút, gõ chữ, chạy lệnh, chép file…</p>
<h4>Ba cách thêm bước</h4>
<ol>
<li><b>Ghi lại</b>: bấm nút ghi trên thanh trên cùng rồi thao tác với ứng dụng như bình thường. Mỗi cú bấm, đoạn chữ gõ và phím tắt trở thành một bước.</li>
<li><b>Bảng thao tác</b> bên trái: bấm vào một thao tác để thêm nó ngay sau bước đang chọn, hoặc kéo nó thả vào đúng chỗ trong danh sách.</li>
<li><b>Tìm nhanh</b>: nhấn ${k('Ctrl+K')}, gõ vài chữ (có dấu hay không dấu đều được) rồi nhấn ${k('Enter')}.</li>
</ol>
<h4>Chỉnh sửa</h4>
<p>Chọn một bước trong danh sách; bảng bên phải hiện các thông số của bước đó. Mọi thay đổi có hiệu lực ngay và có thể hoàn tác bằng ${k('Ctrl+Z')}.</p>
<h4>Chạy</h4>
<p>Nhấn ${k('F5')} hoặc nút <b>Chạy</b>. Trong lúc chạy, một thẻ tiến trình nhỏ cho biết bước đang làm; nhấn phím ${k('Pause')} để dừng ngay lập tức.</p>
<h4>Lưu</h4>
<p>Nhấn ${k('Ctrl+S')} để lưu kịch bản thành file <code>.brix</code>.</p>`,
      `<p><b>シナリオ</b>とは、Kolvane があなたの代わりに上から順に実行するステップの一覧です。プログラムの起動、ボタンのクリック、文字の入力、コマンドの実行、ファイルのコピーなどができます。</p>
<h4>ステップを追加する 3 つの方法</h4>
<ol>
<li><b>記録</b>：上部バーの記録ボタンを押し、いつもどおりアプリを操作します。クリック、入力した文字、キー操作がそれぞれステップになります。</li>
<li>左の<b>アクション一覧</b>：クリックすると選択中のステップの後ろに追加されます。一覧の好きな位置へドラッグして置くこともできます。</li>
<li><b>検索</b>：${k('Ctrl+K')} を押して数文字入力し、${k('Enter')} で追加します。</li>
</ol>
<h4>編集</h4>
<p>一覧でステップを選ぶと、右のパネルにその設定が表示されます。変更はすぐに反映され、${k('Ctrl+Z')} で元に戻せます。</p>
<h4>実行</h4>
<p>${k('F5')} または<b>実行</b>ボタンで開始します。実行中は小さな進行状況カードに現在のステップが表示されます。${k('Pause')} キーを押すとすぐに止まります。</p>
<h4>保存</h4>
<p>${k('Ctrl+S')} でシナリオを <code>.brix</code> ファイルとして保存します。</p>`,
      `<p>A <b>script</b> is a list of steps that Kolvane carries out for you, one after another from the top: start a program, click a button, type text, run a command, copy a file…</p>
<h4>Three ways to add steps</h4>
<ol>
<li><b>Record</b>: press the record button in the top bar and use the application as usual. Every click, every piece of typing and every key press becomes a step.</li>
<li>The <b>palette</b> on the left: click an action to add it after the selected step, or drag it to the exact place in the list.</li>
<li><b>Search</b>: press ${k('Ctrl+K')}, type a few letters and press ${k('Enter')}.</li>
</ol>
<h4>Editing</h4>
<p>Select a step in the list; the right panel shows its settings. Every change applies at once and can be undone with ${k('Ctrl+Z')}.</p>
<h4>Running</h4>
<p>Press ${k('F5')} or the <b>Run</b> button. While the script runs, a small progress card shows the current step; press the ${k('Pause')} key to stop it at once.</p>
<h4>Saving</h4>
<p>Press ${k('Ctrl+S')} to save the script as a <code>.brix</code> file.</p>`,
    ],
  },
  {
    id: 'steps',
    icon: 'grip',
    title: ['Làm việc với các bước', 'ステップの操作', 'Working with steps'],
    body: [
      `<h4>Chọn bước</h4>
<ul>
<li>Bấm để chọn một bước; ${k('Ctrl')}+bấm để thêm hoặc bỏ một bước; ${k('Shift')}+bấm để chọn cả một đoạn.</li>
<li>${k('Ctrl+A')} chọn tất cả; phím ${k('↑')} và ${k('↓')} di chuyển vùng chọn (giữ ${k('Shift')} để mở rộng).</li>
</ul>
<h4>Sắp xếp</h4>
<p>Kéo bước bằng tay nắm ở đầu dòng để đổi chỗ, kể cả thả vào trong một khối <b>Nếu</b> hay <b>Lặp</b>. ${k('Alt+↑')} và ${k('Alt+↓')} đưa bước đang chọn lên hoặc xuống.</p>
<h4>Tắt một bước</h4>
<p>Nhấn ${k('Space')}, dùng menu chuột phải, hoặc bỏ dấu ô <b>Bật</b> ở bảng bên phải. Bước bị tắt vẫn nằm trong kịch bản nhưng bị bỏ qua khi chạy (cả các bước bên trong nếu đó là một khối).</p>
<h4>Menu chuột phải</h4>
<p>Bấm chuột phải vào một bước để: tắt / bật, chạy từ bước này, thử riêng bước này, đặt điểm dừng, cắt, sao chép, dán, nhân bản và xoá.</p>
<h4>Sao chép giữa các kịch bản</h4>
<p>${k('Ctrl+C')}, ${k('Ctrl+X')} và ${k('Ctrl+V')} chép các bước dưới dạng JSON qua bộ nhớ tạm, nên có thể dán sang kịch bản khác hoặc một cửa sổ Kolvane khác.</p>
<p>${k('Ctrl+D')} nhân bản, ${k('Delete')} xoá; ${k('Ctrl+Z')} hoàn tác và ${k('Ctrl+Y')} làm lại.</p>`,
      `<h4>ステップの選択</h4>
<ul>
<li>クリックで 1 つ選択、${k('Ctrl')}+クリックで追加・解除、${k('Shift')}+クリックで範囲選択します。</li>
<li>${k('Ctrl+A')} ですべて選択、${k('↑')} ${k('↓')} キーで選択を移動します（${k('Shift')} を押しながらで範囲を広げます）。</li>
</ul>
<h4>並べ替え</h4>
<p>行の左端のつまみをドラッグして順番を変えます。<b>条件分岐</b>や<b>繰り返し</b>のブロックの中へも移動できます。${k('Alt+↑')} と ${k('Alt+↓')} で選択中のステップを上下に動かせます。</p>
<h4>ステップの無効化</h4>
<p>${k('Space')}、右クリックメニュー、または右パネルの<b>有効</b>チェックを外します。無効なステップはシナリオに残りますが、実行時には飛ばされます（ブロックなら中のステップも含めて）。</p>
<h4>右クリックメニュー</h4>
<p>ステップを右クリックすると、無効 / 有効、ここから実行、このステップだけ試す、ブレークポイント、切り取り、コピー、貼り付け、複製、削除が使えます。</p>
<h4>シナリオ間のコピー</h4>
<p>${k('Ctrl+C')}、${k('Ctrl+X')}、${k('Ctrl+V')} はステップを JSON としてクリップボードに入れるので、別のシナリオや別の Kolvane ウィンドウにも貼り付けられます。</p>
<p>${k('Ctrl+D')} で複製、${k('Delete')} で削除、${k('Ctrl+Z')} で元に戻し、${k('Ctrl+Y')} でやり直します。</p>`,
      `<h4>Selecting</h4>
<ul>
<li>Click to select one step; ${k('Ctrl')}+click adds or removes a step; ${k('Shift')}+click selects a range.</li>
<li>${k('Ctrl+A')} selects everything; the ${k('↑')} and ${k('↓')} arrow keys move the selection (hold ${k('Shift')} to extend it).</li>
</ul>
<h4>Reordering</h4>
<p>Drag a step by the grip handle at the start of its row, also into an <b>If</b> or <b>Loop</b> block. ${k('Alt+↑')} and ${k('Alt+↓')} move the selected step up or down.</p>
<h4>Disabling</h4>
<p>Press ${k('Space')}, use the right-click menu, or untick the <b>On</b> box in the right panel. A disabled step stays in the script but is skipped when it runs (for a block, with everything inside it).</p>
<h4>The right-click menu</h4>
<p>Right-click a step to disable or enable it, run from here, try this step alone, set a breakpoint, cut, copy, paste, duplicate or delete.</p>
<h4>Copy and paste between scripts</h4>
<p>${k('Ctrl+C')}, ${k('Ctrl+X')} and ${k('Ctrl+V')} put steps on the clipboard as JSON, so they paste into another script or another Kolvane window.</p>
<p>${k('Ctrl+D')} duplicates, ${k('Delete')} deletes; ${k('Ctrl+Z')} undoes and ${k('Ctrl+Y')} redoes.</p>`,
    ],
  },
  {
    id: 'pick',
    icon: 'crosshair',
    title: ['Chọn phần tử và cửa sổ', '要素とウィンドウの指定', 'Picking elements & windows'],
    body: [
      `<p>Các bước như bấm, gõ chữ hay đọc nội dung cần biết <b>phần tử</b> nào trên màn hình (nút, ô nhập…) và nó nằm trong <b>cửa sổ</b> nào.</p>
<h4>Chọn một phần tử</h4>
<ol>
<li>Bấm <b>Chọn trên màn hình</b> ở bảng bên phải. Cửa sổ Kolvane tạm ẩn đi.</li>
<li>Rê chuột lên ứng dụng: phần tử dưới con trỏ được viền lại và hiện tên.</li>
<li>${k('Ctrl')}+bấm để chọn phần tử. Bấm thường vẫn đi tới ứng dụng, nên bạn có thể mở menu hay chuyển tab trước khi chọn. ${k('Esc')} để huỷ.</li>
</ol>
<p>Nút <b>Thử</b> tìm lại phần tử trên màn hình và viền nó lại, để chắc chắn bước sẽ tìm thấy.</p>
<h4>Chọn một cửa sổ</h4>
<p>Với các bước cửa sổ, bấm nút chọn cửa sổ: cả cửa sổ dưới con trỏ được viền lại, và chỉ cần bấm thường để chọn.</p>
<h4>Tiêu đề có ký tự *</h4>
<p>Dấu <code>*</code> thay cho một đoạn chữ bất kỳ: <code>* - Notepad</code> khớp với mọi file mở trong Notepad. Khi chọn cửa sổ, phần tên tài liệu trong tiêu đề tự động được thay bằng <code>*</code>.</p>`,
      `<p>クリック、入力、読み取りなどのステップには、画面上のどの<b>要素</b>（ボタンや入力欄など）か、そしてそれがどの<b>ウィンドウ</b>にあるかが必要です。</p>
<h4>要素を指定する</h4>
<ol>
<li>右パネルの<b>画面で指定</b>を押します。Kolvane のウィンドウは一時的に隠れます。</li>
<li>アプリの上にマウスを動かすと、カーソルの下の要素が枠で囲まれ、名前が表示されます。</li>
<li>${k('Ctrl')}+クリックで決定します。普通のクリックはそのままアプリに届くので、メニューを開いたりタブを切り替えたりしてから指定できます。${k('Esc')} で取り消します。</li>
</ol>
<p><b>テスト</b>ボタンは画面上で要素を探して枠で示します。ステップが要素を見つけられるか確かめられます。</p>
<h4>ウィンドウを指定する</h4>
<p>ウィンドウのステップでは、ウィンドウ指定ボタンを押します。カーソルの下のウィンドウ全体が枠で囲まれ、普通のクリックで決定します。</p>
<h4>タイトルのワイルドカード *</h4>
<p><code>*</code> は任意の文字列に一致します。<code>* - メモ帳</code> はメモ帳で開いたどのファイルにも一致します。ウィンドウを指定すると、タイトルの文書名の部分は自動的に <code>*</code> になります。</p>`,
      `<p>Steps that click, type or read need to know which <b>element</b> on the screen they act on (a button, a text box…) and which <b>window</b> holds it.</p>
<h4>Picking an element</h4>
<ol>
<li>Press <b>Pick on screen</b> in the right panel. The Kolvane window steps aside.</li>
<li>Move the mouse over the application: the element under the pointer is outlined and its name is shown.</li>
<li>${k('Ctrl')}+click picks the element. A plain click still reaches the application, so you can open a menu or switch a tab first. ${k('Esc')} cancels.</li>
</ol>
<p>The <b>Test</b> button looks for the element on the screen and outlines it, so you know the step will find it.</p>
<h4>Picking a window</h4>
<p>For window steps, press the pick-window button: the whole window under the pointer is outlined, and a plain click picks it.</p>
<h4>Titles with the * wildcard</h4>
<p><code>*</code> stands for any text: <code>* - Notepad</code> matches every file open in Notepad. When you pick a window, the document part of its title becomes <code>*</code> by itself.</p>`,
    ],
  },
  {
    id: 'record',
    icon: 'camera',
    title: ['Ghi thao tác', '記録', 'Recording'],
    body: [
      `<p>Bấm nút ghi trên thanh trên cùng. Cửa sổ Kolvane thu nhỏ lại và một <b>thẻ ghi</b> nhỏ hiện ở góc màn hình.</p>
<h4>Những gì được ghi</h4>
<ul>
<li>Cú bấm chuột trở thành bước <b>Bấm</b> kèm phần tử được bấm.</li>
<li>Chữ bạn gõ, kể cả qua bộ gõ tiếng Việt hay tiếng Nhật, trở thành bước <b>Gõ chữ</b>.</li>
<li>Phím tắt như ${k('Ctrl+S')} hay ${k('Enter')} trở thành bước <b>Nhấn phím</b>.</li>
</ul>
<h4>Tạm dừng và dừng</h4>
<p>Trên thẻ ghi có nút tạm dừng và tiếp tục, để bạn làm những việc không muốn ghi lại. Bấm <b>Dừng ghi</b> trên thẻ hoặc trong Kolvane để kết thúc; các bước mới nằm sau bước đang chọn.</p>
<h4>Dọn dẹp sau khi ghi</h4>
<p>Xoá các bước thừa, gộp những đoạn gõ bị tách, và thêm bước <b>Chờ cửa sổ</b> hay <b>Chờ phần tử</b> ở chỗ ứng dụng cần thời gian để mở.</p>
<h4>Trình duyệt</h4>
<p>Thao tác trên trang web được ghi như thao tác trên cửa sổ. Để điều khiển trang web chắc chắn hơn, hãy dùng các bước trong nhóm <b>Trình duyệt</b>, chúng tìm phần tử theo bộ chọn CSS.</p>`,
      `<p>上部バーの記録ボタンを押します。Kolvane のウィンドウは最小化され、画面の隅に小さな<b>記録カード</b>が表示されます。</p>
<h4>記録されるもの</h4>
<ul>
<li>マウスのクリックは、クリックした要素つきの<b>クリック</b>ステップになります。</li>
<li>入力した文字は、日本語入力（IME）を使った場合も含めて<b>文字入力</b>ステップになります。</li>
<li>${k('Ctrl+S')} や ${k('Enter')} などのキー操作は<b>キー送信</b>ステップになります。</li>
</ul>
<h4>一時停止と停止</h4>
<p>記録カードには一時停止と再開のボタンがあり、記録したくない操作の間は止めておけます。カードまたは Kolvane の<b>記録を停止</b>で終了すると、新しいステップは選択中のステップの後ろに入ります。</p>
<h4>記録のあとで整える</h4>
<p>不要なステップを消し、分かれてしまった入力をまとめ、アプリの起動に時間がかかる箇所には<b>ウィンドウを待つ</b>や<b>要素を待つ</b>ステップを加えましょう。</p>
<h4>ブラウザ</h4>
<p>Web ページでの操作も、ウィンドウでの操作として記録されます。より確実に Web ページを操作するには、CSS セレクターで要素を探す<b>ブラウザ</b>グループのステップを使ってください。</p>`,
      `<p>Press the record button in the top bar. The Kolvane window gets out of the way and a small <b>recording card</b> appears in a corner of the screen.</p>
<h4>What is recorded</h4>
<ul>
<li>Mouse clicks become <b>Click</b> steps with the element that was clicked.</li>
<li>Typing, also through an input method for Vietnamese or Japanese, becomes <b>Type text</b> steps.</li>
<li>Key presses such as ${k('Ctrl+S')} or ${k('Enter')} become <b>Press keys</b> steps.</li>
</ul>
<h4>Pausing and stopping</h4>
<p>The recording card has pause and resume buttons, for things you do not want recorded. Press <b>Stop recording</b> on the card or in Kolvane to finish; the new steps follow the selected step.</p>
<h4>Tidying up afterwards</h4>
<p>Delete the steps you do not need, join typing that was split, and add <b>Wait for window</b> or <b>Wait for element</b> steps where the application takes time to open.</p>
<h4>Browsers</h4>
<p>Actions in a web page are recorded like actions in any window. For sturdier web automation use the steps of the <b>Browser</b> group, which find elements by CSS selector.</p>`,
    ],
  },
  {
    id: 'run',
    icon: 'stepover',
    title: ['Chạy và gỡ lỗi', '実行とデバッグ', 'Running & debugging'],
    body: [
      `<h4>Chạy</h4>
<ul>
<li><b>Chạy</b> hoặc ${k('F5')} chạy cả kịch bản; ${k('Shift+F5')} dừng lại.</li>
<li><b>Chạy từ đây</b> bắt đầu từ bước đang chọn.</li>
<li><b>Từng bước</b> dừng trước mỗi bước; nhấn ${k('F10')} để làm bước tiếp theo, ${k('F5')} để chạy tiếp bình thường.</li>
<li><b>Thử bước này</b> (menu chuột phải hoặc bảng bên phải) chỉ chạy riêng một bước.</li>
</ul>
<h4>Điểm dừng</h4>
<p>Bấm vào số thứ tự của bước, hoặc nhấn ${k('F9')}, để đặt điểm dừng (chấm đỏ). Lần chạy sẽ tạm dừng trước bước đó để bạn xem các biến.</p>
<h4>Dừng khẩn cấp</h4>
<p>Phím ${k('Pause')} dừng ngay kịch bản đang chạy, kể cả khi cửa sổ khác đang được chọn. Đổi phím này trong phần cài đặt kịch bản (nút tên file).</p>
<h4>Bảng phía dưới</h4>
<ul>
<li><b>Nhật ký</b>: từng bước đã chạy, thời gian và thông báo; bấm vào một dòng để tới bước đó.</li>
<li><b>Biến</b>: giá trị hiện tại của mọi biến.</li>
<li><b>Lỗi</b>: chỉ những dòng báo lỗi.</li>
</ul>
<p>Mỗi dòng bước cho biết trạng thái: đang chạy, xong (kèm thời gian), lỗi, thiếu thông tin hoặc đã tắt.</p>`,
      `<h4>実行</h4>
<ul>
<li><b>実行</b>または ${k('F5')} でシナリオ全体を実行し、${k('Shift+F5')} で停止します。</li>
<li><b>ここから実行</b>は選択中のステップから始めます。</li>
<li><b>ステップ実行</b>は各ステップの前で止まります。${k('F10')} で次のステップへ、${k('F5')} で通常の実行に戻ります。</li>
<li><b>このステップを試す</b>（右クリックメニューまたは右パネル）は 1 つのステップだけを実行します。</li>
</ul>
<h4>ブレークポイント</h4>
<p>ステップの番号をクリックするか ${k('F9')} を押すと、ブレークポイント（赤い点）を設定できます。実行はそのステップの前で一時停止するので、変数を確認できます。</p>
<h4>緊急停止</h4>
<p>${k('Pause')} キーは、ほかのウィンドウが前面にあっても実行中のシナリオをすぐに止めます。このキーはシナリオ設定（ファイル名のボタン）で変更できます。</p>
<h4>下部パネル</h4>
<ul>
<li><b>ログ</b>：実行したステップ、所要時間、メッセージ。行をクリックするとそのステップへ移動します。</li>
<li><b>変数</b>：すべての変数の現在の値。</li>
<li><b>エラー</b>：エラーの行だけ。</li>
</ul>
<p>各ステップの行には状態が表示されます：実行中、完了（所要時間つき）、エラー、未入力、無効。</p>`,
      `<h4>Running</h4>
<ul>
<li><b>Run</b> or ${k('F5')} runs the whole script; ${k('Shift+F5')} stops it.</li>
<li><b>Run from here</b> starts at the selected step.</li>
<li><b>Step by step</b> halts before every step; press ${k('F10')} for the next step, ${k('F5')} to go on normally.</li>
<li><b>Try this step</b> (right-click menu or right panel) runs one step alone.</li>
</ul>
<h4>Breakpoints</h4>
<p>Click a step's number, or press ${k('F9')}, to set a breakpoint (a red dot). The run pauses before that step so you can look at the variables.</p>
<h4>Emergency stop</h4>
<p>The ${k('Pause')} key stops a running script at once, even while another window is in front. Change the key in the script settings (the file-name button).</p>
<h4>The bottom panel</h4>
<ul>
<li><b>Log</b>: every step that ran, its time and its messages; click a line to go to its step.</li>
<li><b>Variables</b>: the current value of every variable.</li>
<li><b>Errors</b>: the error lines alone.</li>
</ul>
<p>Each step row shows its state: running, done (with its time), failed, incomplete or disabled.</p>`,
    ],
  },
  {
    id: 'vars',
    icon: 'braces',
    title: ['Biến và biểu thức', '変数と式', 'Variables & expressions'],
    body: [
      `<p>Viết <code>{{tên}}</code> trong bất kỳ ô nào để chèn giá trị của một biến, ví dụ <code>Xin chào {{khach}}</code>.</p>
<h4>Tạo biến</h4>
<ul>
<li>Bước <b>Đặt biến</b>, hoặc ô "Lưu vào biến" của các bước đọc dữ liệu, chạy lệnh, hỏi người dùng…</li>
<li>Biến khai báo sẵn: bấm nút tên file trên thanh trên cùng để đặt giá trị mặc định, hoặc hỏi người dùng khi bắt đầu chạy.</li>
<li>Biến môi trường có sẵn: <code>{{env.TEMP}}</code>, <code>{{env.USERPROFILE}}</code>…</li>
</ul>
<h4>Thuộc tính của đường dẫn và chữ</h4>
<p>Thêm dấu chấm sau tên biến: <code>name</code> (tên file), <code>stem</code> (tên không đuôi), <code>ext</code> (đuôi), <code>dir</code> (thư mục), <code>upper</code>, <code>lower</code>, <code>trim</code>, <code>len</code>. Ví dụ <code>{{file.stem}}.pdf</code>.</p>
<h4>Điều kiện</h4>
<ul>
<li>So sánh: <code>==</code> <code>!=</code> <code>&lt;</code> <code>&lt;=</code> <code>&gt;</code> <code>&gt;=</code></li>
<li>Logic: <code>&amp;&amp;</code> <code>||</code> <code>!</code>; số học: <code>+</code> <code>-</code> <code>*</code> <code>/</code> <code>%</code></li>
<li>Hàm: <code>contains(a, b)</code>, <code>startsWith(a, b)</code>, <code>len(a)</code>, <code>exists(đường_dẫn)</code></li>
</ul>
<p>Ví dụ: <code>count &gt; 0 &amp;&amp; contains(out, "OK")</code>. Trong điều kiện, viết tên biến không cần ngoặc nhọn, còn chữ thì đặt trong dấu nháy kép.</p>`,
      `<p>どの欄にも <code>{{名前}}</code> と書くと変数の値が入ります。例：<code>こんにちは {{customer}} さん</code>。</p>
<h4>変数を作る</h4>
<ul>
<li><b>変数を設定</b>ステップ、または読み取り・コマンド実行・質問などのステップの「変数に保存」欄で作ります。</li>
<li>宣言する変数：上部バーのファイル名ボタンから、既定値や実行開始時の質問を設定できます。</li>
<li>環境変数も使えます：<code>{{env.TEMP}}</code>、<code>{{env.USERPROFILE}}</code> など。</li>
</ul>
<h4>パスと文字列のプロパティ</h4>
<p>変数名の後ろにピリオドで続けます：<code>name</code>（ファイル名）、<code>stem</code>（拡張子なしの名前）、<code>ext</code>（拡張子）、<code>dir</code>（フォルダー）、<code>upper</code>、<code>lower</code>、<code>trim</code>、<code>len</code>。例：<code>{{file.stem}}.pdf</code></p>
<h4>条件式</h4>
<ul>
<li>比較：<code>==</code> <code>!=</code> <code>&lt;</code> <code>&lt;=</code> <code>&gt;</code> <code>&gt;=</code></li>
<li>論理：<code>&amp;&amp;</code> <code>||</code> <code>!</code>、算術：<code>+</code> <code>-</code> <code>*</code> <code>/</code> <code>%</code></li>
<li>関数：<code>contains(a, b)</code>、<code>startsWith(a, b)</code>、<code>len(a)</code>、<code>exists(パス)</code></li>
</ul>
<p>例：<code>count &gt; 0 &amp;&amp; contains(out, "OK")</code>。条件式では変数名を波かっこなしで書き、文字列はダブルクォートで囲みます。</p>`,
      `<p>Write <code>{{name}}</code> in any field to insert a variable's value, for example <code>Hello {{customer}}</code>.</p>
<h4>Creating variables</h4>
<ul>
<li>A <b>Set variable</b> step, or the "Save to variable" field of steps that read, run a command, ask the user…</li>
<li>Declared variables: the file-name button in the top bar sets their default values, or has them asked when the run starts.</li>
<li>Environment variables are built in: <code>{{env.TEMP}}</code>, <code>{{env.USERPROFILE}}</code>…</li>
</ul>
<h4>Path and text properties</h4>
<p>Add a full stop after the variable's name: <code>name</code> (file name), <code>stem</code> (name without extension), <code>ext</code> (extension), <code>dir</code> (folder), <code>upper</code>, <code>lower</code>, <code>trim</code>, <code>len</code>. Example: <code>{{file.stem}}.pdf</code>.</p>
<h4>Conditions</h4>
<ul>
<li>Comparison: <code>==</code> <code>!=</code> <code>&lt;</code> <code>&lt;=</code> <code>&gt;</code> <code>&gt;=</code></li>
<li>Logic: <code>&amp;&amp;</code> <code>||</code> <code>!</code>; arithmetic: <code>+</code> <code>-</code> <code>*</code> <code>/</code> <code>%</code></li>
<li>Functions: <code>contains(a, b)</code>, <code>startsWith(a, b)</code>, <code>len(a)</code>, <code>exists(path)</code></li>
</ul>
<p>Example: <code>count &gt; 0 &amp;&amp; contains(out, "OK")</code>. In a condition, variables are written without braces and text is quoted with double quotes.</p>`,
    ],
  },
  {
    id: 'flow',
    icon: 'branch',
    title: ['Rẽ nhánh và vòng lặp', '分岐と繰り返し', 'Branches & loops'],
    body: [
      `<h4>Nếu / ngược lại</h4>
<p>Khối <b>Nếu</b> chạy các bước bên trong khi điều kiện đúng, và các bước dưới nhãn <b>ngược lại</b> khi điều kiện sai. Kéo bước thả vào vùng "Thả bước vào đây" hoặc lên nhãn ngược lại.</p>
<h4>Vòng lặp</h4>
<ul>
<li><b>Một số lần</b>: lặp đúng số lần đã đặt.</li>
<li><b>Mỗi file</b>: lặp qua các file khớp mẫu như <code>D:\\Reports\\*.xlsx</code>; biến phần tử giữ đường dẫn file.</li>
<li><b>Mỗi dòng</b>: lặp qua từng dòng của một danh sách chữ.</li>
<li><b>Khi điều kiện còn đúng</b>: lặp cho tới khi điều kiện sai.</li>
</ul>
<p>Biến phần tử giữ giá trị của lượt hiện tại, biến lượt giữ số lượt 1, 2, 3…</p>
<h4>Điều khiển luồng</h4>
<ul>
<li><b>Thoát vòng lặp</b> ra khỏi vòng lặp gần nhất; <b>Lượt tiếp theo</b> bỏ qua phần còn lại của lượt này.</li>
<li><b>Dừng kịch bản</b> kết thúc lần chạy.</li>
<li><b>Chạy kịch bản khác</b> gọi một file <code>.brix</code> khác, dùng chung các biến.</li>
</ul>
<h4>Khi có lỗi</h4>
<p>Trong phần <b>Nâng cao</b> của mỗi bước, chọn dừng hay bỏ qua khi bước lỗi và số lần thử lại.</p>`,
      `<h4>条件分岐（if / else）</h4>
<p><b>条件分岐</b>ブロックは、条件が成り立つときは中のステップを、成り立たないときは <b>else</b> の下のステップを実行します。ステップは「ここにステップをドロップ」の欄や else のラベルの上へドラッグして入れます。</p>
<h4>繰り返し</h4>
<ul>
<li><b>回数</b>：指定した回数だけ繰り返します。</li>
<li><b>ファイルごと</b>：<code>D:\\Reports\\*.xlsx</code> のようなパターンに一致するファイルごとに繰り返し、項目の変数にファイルのパスが入ります。</li>
<li><b>行ごと</b>：テキストの一覧を 1 行ずつ処理します。</li>
<li><b>条件が成り立つ間</b>：条件が成り立たなくなるまで繰り返します。</li>
</ul>
<p>項目の変数には現在の値が、回数の変数には 1、2、3… の何回目かが入ります。</p>
<h4>流れの制御</h4>
<ul>
<li><b>ループを抜ける</b>は最も内側の繰り返しを終了し、<b>次の回へ</b>はその回の残りを飛ばします。</li>
<li><b>シナリオを停止</b>は実行を終わらせます。</li>
<li><b>別のシナリオを実行</b>は別の <code>.brix</code> ファイルを呼び出し、変数を共有します。</li>
</ul>
<h4>エラー時</h4>
<p>各ステップの<b>詳細設定</b>で、エラーのときに止めるか無視して続けるか、そして再試行の回数を選べます。</p>`,
      `<h4>If / else</h4>
<p>An <b>If</b> block runs the steps inside it when its condition holds, and the steps under the <b>else</b> label when it does not. Drag steps onto the "Drop steps here" zones or onto the else label.</p>
<h4>Loops</h4>
<ul>
<li><b>A number of times</b>: repeats a fixed number of rounds.</li>
<li><b>For each file</b>: goes through the files that match a pattern such as <code>D:\\Reports\\*.xlsx</code>; the item variable holds the file's path.</li>
<li><b>For each line</b>: goes through a list of texts, one per line.</li>
<li><b>While a condition holds</b>: repeats until the condition no longer holds.</li>
</ul>
<p>The item variable holds the current item, the round variable the round number 1, 2, 3…</p>
<h4>Flow control</h4>
<ul>
<li><b>Break loop</b> leaves the innermost loop; <b>Next round</b> skips the rest of the current round.</li>
<li><b>Stop script</b> ends the run.</li>
<li><b>Run another script</b> calls another <code>.brix</code> file, sharing the variables.</li>
</ul>
<h4>On error</h4>
<p>In each step's <b>Advanced</b> part, choose whether a failing step stops the script or is ignored, and how many times it is retried.</p>`,
    ],
  },
  {
    id: 'files',
    icon: 'save',
    title: ['Lưu, mở và xuất', '保存・開く・書き出し', 'Saving, opening & exporting'],
    body: [
      `<h4>Phím tắt</h4>
<p>${k('Ctrl+N')} kịch bản mới, ${k('Ctrl+O')} mở, ${k('Ctrl+S')} lưu, ${k('Ctrl+Shift+S')} lưu thành file khác.</p>
<h4>File gần đây</h4>
<p>Nút đồng hồ trên thanh trên cùng liệt kê các file đã mở gần đây; màn hình của kịch bản trống cũng hiện danh sách này.</p>
<h4>Từ Explorer</h4>
<p>Bấm đúp vào file <code>.brix</code> để chạy nó; bấm chuột phải và chọn <b>Edit</b> để mở trong Kolvane.</p>
<h4>Thay đổi chưa lưu</h4>
<p>Khi mở file khác, tạo kịch bản mới hay đóng cửa sổ mà còn thay đổi chưa lưu, Kolvane hỏi bạn có muốn lưu không.</p>
<h4>Xuất thành ứng dụng</h4>
<p>Nút <b>Xuất</b> tạo một file <code>.exe</code> độc lập khoảng 2 MB, chạy được trên máy không cài Kolvane. Mở file .exe đó bằng Kolvane để sửa lại kịch bản bên trong. File không được ký số, nên SmartScreen có thể cảnh báo khi tải về.</p>
<h4>Cài đặt kịch bản</h4>
<p>Bấm nút tên file để đổi tên kịch bản, thời gian nghỉ giữa các bước, thời gian chờ mặc định, cách xử lý lỗi, phím dừng khẩn cấp và các biến khai báo.</p>`,
      `<h4>ショートカット</h4>
<p>${k('Ctrl+N')} で新規、${k('Ctrl+O')} で開く、${k('Ctrl+S')} で保存、${k('Ctrl+Shift+S')} で名前を付けて保存します。</p>
<h4>最近使ったファイル</h4>
<p>上部バーの時計のボタンに最近開いたファイルが並びます。空のシナリオの画面にも同じ一覧が表示されます。</p>
<h4>エクスプローラーから</h4>
<p><code>.brix</code> ファイルをダブルクリックすると実行され、右クリックして<b>Edit</b>を選ぶと Kolvane で開きます。</p>
<h4>未保存の変更</h4>
<p>未保存の変更があるときに別のファイルを開く、新規作成する、ウィンドウを閉じる、のいずれかをすると、保存するかどうかを確認します。</p>
<h4>アプリとして書き出す</h4>
<p><b>書き出し</b>ボタンで、Kolvane のない PC でも動く約 2 MB の単体の <code>.exe</code> を作れます。その .exe を Kolvane で開くと、中のシナリオをまた編集できます。署名されていないため、ダウンロード時に SmartScreen が警告することがあります。</p>
<h4>シナリオ設定</h4>
<p>ファイル名のボタンから、シナリオ名、ステップ間の待ち時間、既定の待機時間、エラー時の動作、緊急停止キー、宣言する変数を変更できます。</p>`,
      `<h4>Shortcuts</h4>
<p>${k('Ctrl+N')} new script, ${k('Ctrl+O')} open, ${k('Ctrl+S')} save, ${k('Ctrl+Shift+S')} save as.</p>
<h4>Recent files</h4>
<p>The clock button in the top bar lists the files you opened lately; an empty script's screen shows the same list.</p>
<h4>From Explorer</h4>
<p>Double-click a <code>.brix</code> file to run it; right-click it and choose <b>Edit</b> to open it in Kolvane.</p>
<h4>Unsaved changes</h4>
<p>When you open another file, start a new script or close the window with unsaved changes, Kolvane asks whether to save them first.</p>
<h4>Exporting an app</h4>
<p>The <b>Export</b> button makes a standalone <code>.exe</code> of about 2 MB that runs on PCs without Kolvane. Open that .exe in Kolvane to edit its script again. The file is not signed, so SmartScreen may warn when it is downloaded.</p>
<h4>Script settings</h4>
<p>The file-name button opens the script settings: its name, the pause between steps, the default wait, what to do on errors, the emergency stop key and the declared variables.</p>`,
    ],
  },
  {
    id: 'keys',
    icon: 'keyboard',
    title: ['Phím tắt', 'キーボードショートカット', 'Keyboard shortcuts'],
    body: [keyTable(0), keyTable(1), keyTable(2)],
  },
  {
    id: 'tips',
    icon: 'alert',
    title: ['An toàn và mẹo', '安全とヒント', 'Safety & tips'],
    body: [
      `<h4>An toàn</h4>
<ul>
<li>Bước gõ chữ hay bấm sẽ từ chối làm nếu không đưa được cửa sổ đích lên trước hoặc cửa sổ đó bị che, để không gõ nhầm vào chỗ khác.</li>
<li>Kịch bản tải từ Internet, hoặc có bật "Hỏi trước khi chạy", sẽ liệt kê trước các chương trình, lệnh, trang web và file mà nó sẽ dùng, rồi mới chạy khi bạn đồng ý.</li>
</ul>
<h4>Trong lúc chạy</h4>
<p>Đừng dùng chuột và bàn phím khi kịch bản đang chạy. Muốn dừng, nhấn phím ${k('Pause')} hoặc nút Dừng trên thẻ tiến trình.</p>
<h4>Ứng dụng chậm</h4>
<p>Thêm bước <b>Chờ cửa sổ</b> hay <b>Chờ phần tử</b> trước khi thao tác, hoặc tăng thời gian nghỉ giữa các bước trong cài đặt kịch bản.</p>
<h4>Mẹo nhỏ</h4>
<ul>
<li>Notepad trên Windows 11 mở file thành tab: dùng ${k('Ctrl+W')} để đóng tab thay vì đóng cả cửa sổ.</li>
<li>Các bước trình duyệt dùng hồ sơ trình duyệt riêng, nên không đụng tới lịch sử và mật khẩu của bạn; cần đăng nhập lại trong hồ sơ đó.</li>
</ul>`,
      `<h4>安全のために</h4>
<ul>
<li>入力やクリックのステップは、対象のウィンドウを前面に出せないときや、ほかのウィンドウに隠れているときは実行を拒否します。別の場所に誤って入力することはありません。</li>
<li>インターネットから取得したシナリオや「実行前に確認する」が有効なシナリオは、使用するプログラム、コマンド、Web ページ、ファイルを実行前に一覧で示し、同意してから実行します。</li>
</ul>
<h4>実行中は</h4>
<p>シナリオの実行中はマウスとキーボードに触れないでください。止めるときは ${k('Pause')} キーか、進行状況カードの停止ボタンを押します。</p>
<h4>動作の遅いアプリ</h4>
<p>操作の前に<b>ウィンドウを待つ</b>や<b>要素を待つ</b>ステップを入れるか、シナリオ設定でステップ間の待ち時間を長くしてください。</p>
<h4>ちょっとしたヒント</h4>
<ul>
<li>Windows 11 のメモ帳はファイルをタブで開きます。ウィンドウ全体ではなくタブを閉じるには ${k('Ctrl+W')} を使います。</li>
<li>ブラウザのステップは専用のブラウザプロファイルを使うため、普段の履歴やパスワードには触れません。ログインはそのプロファイルで改めて行ってください。</li>
</ul>`,
      `<h4>Safety</h4>
<ul>
<li>Steps that type or click refuse to act when the target window cannot be brought to the front or is covered, so nothing is typed into the wrong place.</li>
<li>A script downloaded from the Internet, or one with "Ask before running" ticked, lists the programs, commands, web pages and files it will use before it runs, and runs only when you agree.</li>
</ul>
<h4>While a script runs</h4>
<p>Keep your hands off the mouse and keyboard while a script runs. To stop it, press the ${k('Pause')} key or the Stop button on the progress card.</p>
<h4>Slow applications</h4>
<p>Add <b>Wait for window</b> or <b>Wait for element</b> steps before acting, or make the pause between steps longer in the script settings.</p>
<h4>Small tips</h4>
<ul>
<li>Notepad on Windows 11 opens files in tabs: use ${k('Ctrl+W')} to close a tab rather than the whole window.</li>
<li>Browser steps use a browser profile of their own, so they do not touch your history or passwords; sign in once more inside that profile.</li>
</ul>`,
    ],
  },
]

/** The searchable text of a topic in one language: title and body, tags blanked, entities undone, lower case. */
export function topicSearchText(topic: HelpTopic, lang: number): string {
  const text = `${topic.title[lang]} ${topic.body[lang]}`
    .replace(/<[^>]*>/g, ' ')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&amp;/g, '&')
  return text.toLowerCase()
}

/** The topics shown for a search text: every word must occur in the topic's text. */
export function searchTopics(query: string, lang: number, topics: HelpTopic[] = helpTopics): HelpTopic[] {
  const words = query.toLowerCase().split(/\s+/).filter((w) => w !== '')
  if (words.length === 0) return topics
  return topics.filter((topic) => {
    const text = topicSearchText(topic, lang)
    return words.every((w) => text.includes(w))
  })
}

/** The topic to show at opening: the stored one when it still exists, else the first. */
export function initialTopicId(stored: string | null, topics: HelpTopic[] = helpTopics): string {
  if (stored !== null && topics.some((t) => t.id === stored)) return stored
  return topics[0].id
}
