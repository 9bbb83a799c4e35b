// Every text the page shows, in English and Japanese. A text is a string
// with {name} fields, or a function of the fields where the words depend on
// a number. The page picks the language from the browser's and lets the
// user switch; see page.js.
'use strict';

const plural = (count, one, many) => (count === 1 ? one : many);

self.torvaneTexts = {
  en: {
    tagline: 'See KORU and .DAT pictures, convert KORU pictures to .DAT, and save their pages as PNG.',
    language: 'Language',
    privacy:
      'Your pictures never leave this computer: this page reads, draws and converts them itself, ' +
      'and sends nothing anywhere. It works offline, too.',
    open_heading: 'Open pictures',
    open_files: 'Open pictures…',
    drop_hint: 'or drop KORU and .DAT files anywhere on this page. Several at once are fine.',
    drop_here: 'Drop the pictures to open them',
    zoom: 'Zoom',
    zoom_fit: 'Fit to window',
    close: 'Close this picture',
    previous_page: 'Previous page',
    next_page: 'Next page',
    page_number: '{page} / {pages}',
    page_label: 'Page {page} of {pages}',
    save_png: 'Save page {page} as PNG',
    save_all: 'Save every page (ZIP)',
    zip_progress: ({ done, total }) => `Drawing page ${done} of ${total}…`,
    cancel: 'Cancel',
    download_zip: 'Download {name}',
    download_dat: 'Download {name}',
    converting: 'Converting to .DAT…',
    opening: 'Reading…',
    shape_legend: 'Several shapes fit this .DAT (pages × rows × bytes a row). Which one is it?',
    shape_option: ({ pages, rows, row_bytes }) =>
      `${pages} ${plural(pages, 'page', 'pages')} of ${row_bytes * 8} × ${rows} pixels (${pages}x${rows}x${row_bytes})`,
    shape_use: 'Draw with this shape',
    koru_facts: ({ planes, colours, pages, width, height, bytes }) =>
      `KORU picture: ${planes} planes (${colours} colours), ${pages} ${plural(pages, 'page', 'pages')} ` +
      `of ${width} × ${height} pixels; ${bytes} bytes.`,
    dat_facts: ({ pages, width, height, shape, bytes, settled }) =>
      `.DAT picture: ink, 1 bit a pixel; ${pages} ${plural(pages, 'page', 'pages')} of ${width} × ${height} ` +
      `pixels (${shape}${settled ? ', as the KORU picture beside it says' : ''}); ${bytes} bytes.`,
    message: '{name}: {text}',
    not_a_picture: 'not a KORU or .DAT picture',
    koru_header_cut: 'KORU header cut short: under 48 bytes',
    dat_table_cut: '.DAT cut short inside its table',
    no_pages: 'no pages to draw',
    no_pixels: 'its pages have no pixels: {rows} rows of {row_bytes} bytes',
    dat_does_not_fit:
      '.DAT cut short or damaged: its {bytes} bytes of pages make no shape its header allows ' +
      '({pages} pages, {rows} rows, {row_bytes} bytes a row, each plus any multiple of 256)',
    shape_ambiguous: 'several shapes fit; choose one below',
    shape_unmatched: 'the shape chosen fits no longer',
    read_failed: 'cannot read the file: {cause}',
    over_budget:
      'each page is {width} × {height} pixels, over the limit of {limit} pixels that this page draws; ' +
      'its .DAT can still be made',
    past_end: 'page {page} lies past the end of the file',
    too_large_to_show: 'page {page} is {width} × {height} pixels, larger than this browser can show',
    no_memory: 'not enough memory in this browser for this picture',
    dat_too_large:
      'its .DAT would be {bytes} bytes, more than the {limit} bytes this page can hold; ' +
      'the torvane command converts it',
    dat_failed: 'the .DAT could not be made: {cause}',
    no_webassembly: 'this browser cannot run the page’s converter (WebAssembly): {cause}',
    worker_stopped: 'the converter stopped unexpectedly: {cause}',
    dat_cancelled: 'the conversion to .DAT was cancelled',
    zip_over_limit:
      'its pages are {pixels} pixels in all, more than the {limit} that this page draws into one ZIP; ' +
      '“{command}” saves every page as PNG',
    zip_too_large:
      'the ZIP of every page would be more than the {limit} bytes that this page can hold; ' +
      '“{command}” saves every page as PNG',
    zip_refused: 'the ZIP could not be made: {cause}',
    zip_pages_missing: ({ count, pages, cause }) =>
      `${count} ${plural(count, 'page', 'pages')} could not be drawn and ${plural(count, 'is', 'are')} ` +
      `not in the ZIP (${plural(count, 'page', 'pages')} ${pages}): ${cause}`,
  },
  ja: {
    tagline: 'KORU と .DAT の画像を表示し、KORU 画像を .DAT に変換し、各ページを PNG で保存します。',
    language: '言語',
    privacy:
      '画像がこのコンピューターの外に出ることはありません。読み込み・表示・変換はすべてこのページの中で行い、' +
      'どこにも送信しません。オフラインでも使えます。',
    open_heading: '画像を開く',
    open_files: '画像を開く…',
    drop_hint: 'または KORU と .DAT のファイルをこのページのどこかにドロップしてください。複数でもかまいません。',
    drop_here: 'ドロップすると画像を開きます',
    zoom: '拡大',
    zoom_fit: 'ウィンドウに合わせる',
    close: 'この画像を閉じる',
    previous_page: '前のページ',
    next_page: '次のページ',
    page_number: '{page} / {pages}',
    page_label: '{pages} ページ中 {page} ページ目',
    save_png: '{page} ページ目を PNG で保存',
    save_all: '全ページを保存（ZIP）',
    zip_progress: ({ done, total }) => `${total} ページ中 ${done} ページ目を描いています…`,
    cancel: '中止',
    download_zip: '{name} をダウンロード',
    download_dat: '{name} をダウンロード',
    converting: '.DAT に変換中…',
    opening: '読み込み中…',
    shape_legend: 'この .DAT には複数の形が当てはまります（ページ数 × 行数 × 1行のバイト数）。どれですか？',
    shape_option: ({ pages, rows, row_bytes }) =>
      `${row_bytes * 8} × ${rows} 画素を ${pages} ページ（${pages}x${rows}x${row_bytes}）`,
    shape_use: 'この形で表示',
    koru_facts: ({ planes, colours, pages, width, height, bytes }) =>
      `KORU 画像：${planes} プレーン（${colours} 色）、${width} × ${height} 画素を ${pages} ページ、${bytes} バイト。`,
    dat_facts: ({ pages, width, height, shape, bytes, settled }) =>
      `.DAT 画像：白黒（1画素1ビット）、${width} × ${height} 画素を ${pages} ページ` +
      `（${shape}${settled ? '、同じ名前の KORU 画像による' : ''}）、${bytes} バイト。`,
    message: '{name}：{text}',
    not_a_picture: 'KORU 形式でも .DAT 形式でもありません',
    koru_header_cut: 'KORU のヘッダーが途中で切れています（48 バイト未満）',
    dat_table_cut: '.DAT の表の途中でファイルが切れています',
    no_pages: '表示するページがありません',
    no_pixels: 'ページに画素がありません（{row_bytes} バイトの行が {rows} 行）',
    dat_does_not_fit:
      '.DAT が途中で切れているか壊れています。ページ部分の {bytes} バイトは、ヘッダーが許すどの形にも合いません' +
      '（{pages} ページ、{rows} 行、1行 {row_bytes} バイト。それぞれ 256 の倍数を足した値も可）',
    shape_ambiguous: '複数の形が当てはまります。下から選んでください',
    shape_unmatched: '選んだ形はもう当てはまりません',
    read_failed: 'ファイルを読み込めません：{cause}',
    over_budget:
      '1 ページが {width} × {height} 画素あり、このページで表示できる上限 {limit} 画素を超えています。' +
      '.DAT への変換はできます',
    past_end: '{page} ページ目はファイルの終わりより後ろにあります',
    too_large_to_show: '{page} ページ目は {width} × {height} 画素あり、このブラウザーでは表示できない大きさです',
    no_memory: 'このブラウザーのメモリーが足りず、この画像を扱えません',
    dat_too_large:
      '.DAT は {bytes} バイトになり、このページが扱える {limit} バイトを超えます。torvane コマンドなら変換できます',
    dat_failed: '.DAT を作れませんでした：{cause}',
    no_webassembly: 'このブラウザーではこのページの変換部（WebAssembly）が動きません：{cause}',
    worker_stopped: '変換部が途中で止まりました：{cause}',
    dat_cancelled: '.DAT への変換を中止しました',
    zip_over_limit:
      'ページは合わせて {pixels} 画素あり、このページが 1 つの ZIP に描ける {limit} 画素を超えます。' +
      '「{command}」なら全ページを PNG で保存できます',
    zip_too_large:
      '全ページの ZIP は、このページが扱える {limit} バイトを超えます。' +
      '「{command}」なら全ページを PNG で保存できます',
    zip_refused: 'ZIP を作れませんでした：{cause}',
    zip_pages_missing: ({ count, pages, cause }) =>
      `${count} ページを描けず、ZIP に入っていません（${pages} ページ目）：${cause}`,
  },
};
