// What went wrong, told where it happened: each picture's card has a list
// of its own, and the page one for what no picture owns. A message is kept
// as its text key and fields, so that it follows a change of language.
'use strict';
/* global torvaneI18n */
/* exported MessageList */

class MessageList {
  // `region` is the live region that shows the messages; `name`, where
  // given, the picture's, put before each.
  constructor(region, name = null) {
    this.region = region;
    this.name = name;
    this.messages = [];
  }

  say(key, fields = {}) {
    this.messages.push({ key, fields });
    this.render();
  }

  // Takes back the messages of `key`: what they told is no longer so.
  forget(key) {
    this.messages = this.messages.filter((message) => message.key !== key);
    this.render();
  }

  clear() {
    this.messages = [];
    this.render();
  }

  render() {
    const { t } = torvaneI18n;
    this.region.replaceChildren(...this.messages.map(({ key, fields }) => {
      const line = document.createElement('p');
      line.textContent = this.name === null ? t(key, fields) : t('message', { name: this.name, text: t(key, fields) });
      return line;
    }));
  }
}
