// Every text the page shows, in English and Japanese. A text is a string
// with {name} fields, or a function of the fields where the words depend on
// a number. The page picks the language from the browser's and lets the
// user switch; see i18n.js.
'use strict';

const plural = (count, one, many) => (count === 1 ? one : many);

self.torvaneTexts = {
  en: {
    page_title: 'torvane: KORU pictures to .DAT, in the browser',
    // The installed app's names, in its manifest (assemble_app.mjs).
    app_name: 'torvane: KORU pictures',
    app_short_name: 'torvane',
    install: 'Install',
    install_label: 'Install this page as an app that opens KORU pictures',
    tagline: 'See KORU and .DAT pictures, convert KORU pictures to .DAT, and save their pages as PNG.',
    language: 'Language',
    privacy:
      'Your pictures never leave this computer: this page reads, draws and converts them itself, ' +
      'and sends nothing anywhere. It works offline, too.',
    open_heading: 'Open pictures',
    open_files: 'Open pictures…',
    drop_hint: 'or drop KORU and .DAT files anywhere on this page. Several at once are fine.',
    drop_here: 'Drop the pictures to open them',
    sample_hint: 'No KORU picture at hand? Try the sample, four planes of colour bars in two pages.',
    open_sample: 'Open the sample BARS4.KRU',
    zoom: 'Zoom',
    zoom_fit: 'Fit to window',
    close: 'Close this picture',
    previous_page: 'Previous page',
    next_page: 'Next page',
    page_number: '{page} / {pages}',
    page_label: 'Page {page} of {pages}',
    save_png: 'Save page {page} as PNG',
    save_all: 'Save every page (ZIP)',
    // One action, one name: the card's link and the page's button that
    // save the one .DAT made say this same text.
    save_dat: 'Save {name}',
    save_dats: ({ count }) => (count === 2 ? 'Save both .DAT files (ZIP)' : `Save all ${count} .DAT files (ZIP)`),
    zip_progress: ({ done, total }) => `Drawing page ${done} of ${total}…`,
    cancel: 'Cancel',
    convert_again: 'Convert to .DAT again',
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
    detail_after: '{text}: {detail}',
    // The library's statuses, under torvane_status_name's keys: each
    // English text is torvane_strerror's, word for word, and the page's
    // particulars, where it tells them, are the key's `_detail`.
    ok: 'success',
    invalid_argument: 'invalid argument',
    no_memory: 'not enough memory',
    no_memory_detail: 'this browser cannot hold this picture',
    bad_state: 'call out of order',
    read_failed: 'cannot read the file',
    read_failed_detail: '{cause}',
    write_failed: 'cannot write the .DAT',
    cancelled: 'cancelled',
    more_bytes: 'more of the file is needed',
    not_a_picture: 'not a KORU or .DAT picture',
    not_koru: 'not a KORU picture',
    koru_header_cut: 'KORU header cut short: under 48 bytes',
    dat_table_cut: '.DAT cut short inside its table',
    no_pages: 'no pages to draw',
    no_pixels: 'its pages have no pixels',
    no_pixels_detail: '{rows} rows of {row_bytes} bytes',
    dat_does_not_fit: '.DAT cut short or damaged: its pages make no shape its header allows',
    dat_does_not_fit_detail:
      '{bytes} bytes of pages, and its header allows {pages} pages, {rows} rows and ' +
      '{row_bytes} bytes a row, each plus any multiple of 256',
    shape_ambiguous: 'several shapes fit this .DAT',
    shape_ambiguous_detail: 'choose one below',
    shape_unmatched: 'the shape asked for fits none of this .DAT\'s',
    no_such_page: 'no such page',
    page_past_end: 'the page lies past the end of the file',
    page_past_end_detail: 'page {page}',
    over_pixel_limit: 'the image is over the pixel limit',
    over_pixel_limit_detail:
      'each page is {width} × {height} pixels, and this page draws at most {limit}; ' +
      'its .DAT can still be made',
    // The page's own.
    too_large_to_show: 'page {page} is {width} × {height} pixels, larger than this browser can show',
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
    zip_files_too_large:
      'the ZIP of every .DAT would be more than the {limit} bytes that this page can hold; save them one at a time',
    zip_pages_missing: ({ count, pages, cause }) =>
      `${count} ${plural(count, 'page', 'pages')} could not be drawn and ${plural(count, 'is', 'are')} ` +
      `not in the ZIP (${plural(count, 'page', 'pages')} ${pages}): ${cause}`,
  },
  ja: {
    page_title: 'torvane：KORU 画像を .DAT に（ブラウザー版）',
    app_name: 'torvane：KORU 画像',
    app_short_name: 'torvane',
    install: 'インストール',
    install_label: 'このページを KORU 画像を開くアプリとしてインストール',
    tagline: 'KORU と .DAT の画像を表示し、KORU 画像を .DAT に変換し、各ページを PNG で保存します。',
    language: '言語',
    privacy:
      '画像がこのコンピューターの外に出ることはありません。読み込み・表示・変換はすべてこのページの中で行い、' +
      'どこにも送信しません。オフラインでも使えます。',
    open_heading: '画像を開く',
    open_files: '画像を開く…',
    drop_hint: 'または KORU と .DAT のファイルをこのページのどこかにドロップしてください。複数でもかまいません。',
    drop_here: 'ドロップすると画像を開きます',
    sample_hint: '手元に KORU 画像がなければ、見本をどうぞ。4 プレーンのカラーバーが 2 ページあります。',
    open_sample: '見本 BARS4.KRU を開く',
    zoom: '拡大',
    zoom_fit: 'ウィンドウに合わせる',
    close: 'この画像を閉じる',
    previous_page: '前のページ',
    next_page: '次のページ',
    page_number: '{page} / {pages}',
    page_label: '{pages} ページ中 {page} ページ目',
    save_png: '{page} ページ目を PNG で保存',
    save_all: '全ページを保存（ZIP）',
    save_dat: '{name} を保存',
    save_dats: ({ count }) => `${count} 個の .DAT をすべて保存（ZIP）`,
    zip_progress: ({ done, total }) => `${total} ページ中 ${done} ページ目を描いています…`,
    cancel: '中止',
    convert_again: 'もう一度 .DAT に変換',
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
    detail_after: '{text}：{detail}',
    ok: '完了しました',
    invalid_argument: '引数が正しくありません',
    no_memory: 'メモリーが足りません',
    no_memory_detail: 'このブラウザーではこの画像を扱えません',
    bad_state: '呼び出しの順序が違います',
    read_failed: 'ファイルを読み込めません',
    read_failed_detail: '{cause}',
    write_failed: '.DAT を書き込めません',
    cancelled: '取り消しました',
    more_bytes: 'ファイルの続きが必要です',
    not_a_picture: 'KORU 形式でも .DAT 形式でもありません',
    not_koru: 'KORU 形式ではありません',
    koru_header_cut: 'KORU のヘッダーが途中で切れています（48 バイト未満）',
    dat_table_cut: '.DAT の表の途中でファイルが切れています',
    no_pages: '表示するページがありません',
    no_pixels: 'ページに画素がありません',
    no_pixels_detail: '{row_bytes} バイトの行が {rows} 行',
    dat_does_not_fit: '.DAT が途中で切れているか壊れています。ページ部分がヘッダーの許すどの形にも合いません',
    dat_does_not_fit_detail:
      'ページ部分は {bytes} バイト、ヘッダーは {pages} ページ、{rows} 行、1行 {row_bytes} バイト' +
      '（それぞれ 256 の倍数を足した値も可）',
    shape_ambiguous: 'この .DAT には複数の形が当てはまります',
    shape_ambiguous_detail: '下から選んでください',
    shape_unmatched: '選んだ形はこの .DAT に当てはまりません',
    no_such_page: 'そのページはありません',
    page_past_end: 'ページがファイルの終わりより後ろにあります',
    page_past_end_detail: '{page} ページ目',
    over_pixel_limit: '画像が画素数の上限を超えています',
    over_pixel_limit_detail:
      '1 ページが {width} × {height} 画素あり、このページで表示できるのは {limit} 画素までです。' +
      '.DAT への変換はできます',
    too_large_to_show: '{page} ページ目は {width} × {height} 画素あり、このブラウザーでは表示できない大きさです',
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
    zip_files_too_large: 'すべての .DAT の ZIP は、このページが扱える {limit} バイトを超えます。1 つずつ保存してください',
    zip_pages_missing: ({ count, pages, cause }) =>
      `${count} ページを描けず、ZIP に入っていません（${pages} ページ目）：${cause}`,
  },
};
