// The names the page gives what it saves: a .DAT, a page's PNG, the ZIP
// of every page and the entries in it, and the ZIP of every .DAT, which
// has a name of its own. Each other is a part taken from the dropped
// file's name, made safe, then a part of the page's own ("-01.png",
// ".DAT", "-pages.zip") that is kept whole. A name made here always has a
// stem, holds no path separator and no "..", no control or formatting
// character (a right-to-left override shows "URK.DAT" as "TAD.KRU"), is
// never a Windows device (CON.DAT is the console, whatever its extension),
// and is short enough that a browser saves it: a file system takes 255
// bytes, and the browser adds ".crdownload" or " (1)" to it on the way.
'use strict';

self.torvaneNames = (() => {
  const LONGEST_NAME_BYTES = 200;
  const encoder = new TextEncoder();

  // Characters that no file system or browser keeps as they are: the
  // separators of every system and those Windows forbids; controls (C0 and
  // C1), formatting characters (the bidirectional overrides and isolates,
  // the marks, zero widths, the byte order mark), line and paragraph
  // separators, and halves of a surrogate pair alone.
  const UNSAFE = /[/\\:*?"<>|\p{Cc}\p{Cf}\p{Zl}\p{Zp}\p{Cs}]/gu;

  // The names Windows keeps for its devices, in any case, whatever follows
  // the first dot, and spaces before it: CON, PRN, AUX, NUL, COM0 to COM9
  // and LPT0 to LPT9, and with the superscript digits ¹ ² ³ too.
  const DEVICE = /^(CON|PRN|AUX|NUL|COM[0-9¹²³]|LPT[0-9¹²³]) *(?=\.|$)/i;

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

  // The name `taken` (from the dropped file's name) followed by `own`. A
  // device's name gets a "_" after it ("CON.DAT" is saved as "CON_.DAT"),
  // the byte it takes kept free.
  function fileName(taken, own) {
    const room = LONGEST_NAME_BYTES - encoder.encode(own).length - (DEVICE.test(safePart(taken)) ? 1 : 0);
    const name = safePart(cutToBytes(safePart(taken), room)) + own;
    return name.replace(DEVICE, (device) => `${device.trimEnd()}_`);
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
