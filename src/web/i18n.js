// The page's language: English or Japanese, the browser's unless the user
// chose one, which is kept for the next visit; texts.js's texts in it, their
// {fields} filled in, numbers written the language's way.
'use strict';
/* exported torvaneI18n */

const torvaneI18n = (() => {
  const texts = self.torvaneTexts;
  const languages = Object.keys(texts);
  const STORED = 'torvane-language';

  function stored() {
    try {
      return localStorage.getItem(STORED);
    } catch {
      return null;  // storage may be refused; the browser's language still counts
    }
  }

  function browserLanguage() {
    for (const tag of navigator.languages || [navigator.language]) {
      const base = String(tag).toLowerCase().split('-')[0];
      if (languages.includes(base)) return base;
    }
    return 'en';
  }

  let language = languages.includes(stored()) ? stored() : browserLanguage();
  const listeners = [];

  function number(value) {
    return Number(value).toLocaleString(language === 'ja' ? 'ja-JP' : 'en-US');
  }

  // The text `key` in the current language, its {fields} filled in. A
  // status's text is the library's own phrase; where the page tells its
  // particulars too, they follow it, from the key `KEY_detail`.
  function t(key, fields = {}) {
    const text = filled(key, fields);
    if (texts.en[`${key}_detail`] === undefined) return text;
    return filled('detail_after', { text, detail: filled(`${key}_detail`, fields) });
  }

  function filled(key, fields) {
    const entry = texts[language][key] ?? texts.en[key] ?? key;
    if (typeof entry === 'function') {
      const resolved = Object.fromEntries(Object.entries(fields).map(([field, value]) =>
        [field, value && typeof value === 'object' && value.key ? t(value.key, value.fields) : value]));
      return entry(resolved);
    }
    return entry.replace(/\{(\w+)\}/g, (whole, field) => {
      const value = fields[field];
      if (value === undefined) return whole;
      if (typeof value === 'number') return number(value);
      // A message within a message: {key, fields}.
      if (typeof value === 'object' && value.key) return t(value.key, value.fields);
      return String(value);
    });
  }

  // Fills every element under `root` that names its text (data-text) or
  // its label (data-text-label).
  function applyTexts(root = document) {
    for (const element of root.querySelectorAll('[data-text]')) element.textContent = t(element.dataset.text);
    for (const element of root.querySelectorAll('[data-text-label]')) {
      element.setAttribute('aria-label', t(element.dataset.textLabel));
      element.title = t(element.dataset.textLabel);
    }
  }

  // Switches the page to `chosen`; `keep` keeps the choice for the next visit.
  function setLanguage(chosen, { keep = false } = {}) {
    if (!languages.includes(chosen)) return;
    language = chosen;
    if (keep) {
      try {
        localStorage.setItem(STORED, chosen);
      } catch {
        // not kept: the next visit follows the browser again
      }
    }
    document.documentElement.lang = chosen;
    // In the installed app's own window, the title bar names the app.
    document.title = t(matchMedia('(display-mode: standalone)').matches ? 'app_name' : 'page_title');
    applyTexts();
    for (const listener of listeners) listener(chosen);
  }

  return {
    t,
    number,
    applyTexts,
    setLanguage,
    get language() {
      return language;
    },
    // `listener` is told each change of language, after the page's fixed texts.
    onChange: (listener) => listeners.push(listener),
  };
})();
