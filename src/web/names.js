// The names the page gives what it saves: a .DAT, a page's PNG, the ZIP
// of every page and the entries in it, and the ZIP of every .DAT, which
// has a name of its own. Each other is a part taken from the dropped
// file's name, made safe, then a part of the page's own ("-01.png",
// ".DAT", "-pages.zip") that is kept whole. A name made here always has a
// stem, holds no path separator and no "..", and is short enough that a
// browser saves it: a file system takes 255 bytes, and the browser adds
// ".crdownload" or " (1)" to it on the way.
'use strict';

self.torvaneNames = (() => {
  const LONGEST_NAME_BYTES = 200;
  const encoder = new TextEncoder();

  // Characters that no file system or browser keeps as they are: controls,
  // the separators of every system, and those Windows forbids.
  // eslint-disable-next-line no-control-regex -- the controls are what it finds
  const UNSAFE = /[\u0000-\u001f\u007f/\\:*?"<>|]/g;

  // `text` cut to at most `bytes` bytes of UTF-8, never inside a character.
  function cutToBytes(text, bytes) {
    if (encoder.encode(text).length <= bytes) return text;
    let kept = '';
    let used = 0;
    for (const character of text) {
      const size = encoder.encode(character).length;
      if (used + size > bytes) break;
      kept += character;
      used += size;
    }
    return kept;
  }

  // A part of a name taken from a file's name: no unsafe character, no run
  // of dots (".." would climb out of a folder), and no dot or space at
  // either end, which browsers strip, leaving ".DAT" as "DAT". Never empty.
  function safePart(text) {
    const safe = String(text)
      .replace(UNSAFE, '_')
      .replace(/\.{2,}/g, '_')
      .replace(/^[. ]+|[. ]+$/g, '_');
    return safe || '_';
  }

  // The name `taken` (from the dropped file's name) followed by `own`.
  function fileName(taken, own) {
    const room = LONGEST_NAME_BYTES - encoder.encode(own).length;
    return safePart(cutToBytes(safePart(taken), room)) + own;
  }

  // The .DAT's name, from the core's names rule: NAME.DAT.
  function datName(coreName) {
    const stem = coreName.endsWith('.DAT') ? coreName.slice(0, -'.DAT'.length) : coreName;
    return fileName(stem, '.DAT');
  }

  // `names` made distinct for one folder or ZIP: a name met again, in any
  // case (Windows and macOS fold it), gets "-2", "-3" and so on before its
  // extension.
  function distinct(names) {
    const taken = new Set();
    return names.map((name) => {
      const dot = name.lastIndexOf('.');
      const [stem, extension] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
      let candidate = name;
      for (let count = 2; taken.has(candidate.toLowerCase()); ++count) candidate = fileName(stem, `-${count}${extension}`);
      taken.add(candidate.toLowerCase());
      return candidate;
    });
  }

  return {
    LONGEST_NAME_BYTES,
    DATS_ZIP_NAME: 'torvane-DAT.zip',
    datName,
    distinct,
    // "NAME-N.png", N with as many digits as the page count has, as
    // torvane-png names its pages.
    pageName: (name, page, pages) => fileName(name, `-${String(page).padStart(String(pages).length, '0')}.png`),
    zipName: (name) => fileName(name, '-pages.zip'),
  };
})();
