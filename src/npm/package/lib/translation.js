// torvane-png's texts in the user's language, English or Japanese, as
// gettext gives the native program's: Japanese where the locale
// (LC_ALL, else LC_MESSAGES, else LANG) is neither C nor POSIX, states
// UTF-8, and LANGUAGE (else the locale's own language) names Japanese.
// The Japanese texts are po/ja.po's, in lib/ja.json (stage_package.mjs).
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);

function japaneseWanted(environment) {
  const locale = ['LC_ALL', 'LC_MESSAGES', 'LANG'].map((name) => environment[name]).find((value) => value);
  if (!locale || locale === 'C' || locale === 'POSIX' || locale.startsWith('C.')) return false;
  const codeset = locale.includes('.') ? locale.slice(locale.indexOf('.') + 1).split('@')[0] : '';
  if (codeset.replace(/[-_]/g, '').toUpperCase() !== 'UTF8') return false;
  const languages = environment.LANGUAGE ? environment.LANGUAGE.split(':') : [locale];
  return languages.some((language) => language === 'ja' || language.startsWith('ja_'));
}

const texts = japaneseWanted(process.env) ? require('./ja.json') : {};

// The text of `english`, a msgid of po/ja.po.
export function _(english) {
  const text = texts[english];
  return typeof text === 'string' && text ? text : english;
}

// The text for `count` of something: Japanese has one form.
export function P_(one, many, count) {
  const forms = texts[one];
  if (Array.isArray(forms) && forms[0]) return forms[0];
  return count === 1 ? one : many;
}

// printf's way with %s, %d, %llu, %zu and %c, and with %N$s, which a
// translation uses to put the values in another order.
export function format(text, ...values) {
  let next = 0;
  return text.replace(/%(?:(\d+)\$)?(?:ll|z)?([sdcu%])/g, (whole, position, kind) => {
    if (kind === '%') return '%';
    const value = position ? values[Number(position) - 1] : values[next++];
    return String(value);
  });
}
