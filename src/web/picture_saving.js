// What one card makes for saving: its .DAT, converted as the picture
// opens; the PNG of the page shown; and the ZIP of every page. Each is made
// by a worker of its own (workers.js), shows its progress, and can be
// cancelled and started again; closing the card stops them all. The card's
// `dat` and `zip` states (picture_view.js) follow what is made here.
'use strict';
/* global torvaneI18n, torvaneWorkers, torvaneNames, torvaneDownloads */
/* exported PictureSaving */

class PictureSaving {
  // The most pixels a ZIP of every page may draw in all: more would take
  // longer, and a larger file, than a browser page should be asked for.
  static ZIP_PIXEL_LIMIT = 2 ** 30;

  constructor(view) {
    this.view = view;
    this.conversion = null;  // the worker of the conversion under way
    this.zipping = null;     // the worker of the ZIP under way
    this.pngJob = null;      // the worker of the PNG being made
    const $ = (selector) => view.$(selector);
    $('.zip-button').addEventListener('click', () => this.saveAll());
    $('.png-button').addEventListener('click', () => this.savePng());
    $('.zip-cancel').addEventListener('click', () => this.zipping?.stop());
    $('.dat-cancel').addEventListener('click', () => this.conversion?.stop());
    $('.dat-convert').addEventListener('click', () => this.convert());
  }

  // The texts that follow the language and the progress.
  renderTexts() {
    const { t } = torvaneI18n;
    const view = this.view;
    if (view.datName) view.$('.dat-link').textContent = t('save_dat', { name: view.datName });
    const progress = view.$('.zip-progress');
    view.$('.zip-progress-text').textContent = this.zipping
      ? t('zip_progress', { done: Math.round(progress.value * view.pages), total: view.pages })
      : '';
  }

  // Converts the picture to .DAT, with its progress shown, as torvane
  // would: offered through the card's link, and to the page's button that
  // saves every .DAT. A conversion cancelled can be started again.
  async convert() {
    const view = this.view;
    const label = view.$('.dat-progress-label');
    const progress = view.$('.dat-progress');
    const cancel = view.$('.dat-cancel');
    const again = view.$('.dat-convert');
    view.$('.conversion').hidden = false;
    again.hidden = true;
    progress.value = 0;
    label.hidden = cancel.hidden = false;
    if (view.state.dat === 'cancelled') view.messages.forget('dat_cancelled');
    view.enter('dat', 'converting');
    this.conversion = torvaneWorkers.job(view.files(), { converts: true });
    const reply = await this.conversion.call({ op: 'convert', id: view.id }, {
      onProgress: ({ done, total }) => {
        progress.value = done / total;
      },
    });
    this.conversion.stop();
    this.conversion = null;
    label.hidden = cancel.hidden = true;
    if (!view.isOpen) return;
    if (reply.stopped) {
      view.enter('dat', 'cancelled');
      again.hidden = false;
      return view.say('dat_cancelled');
    }
    if (reply.failure) {
      view.enter('dat', 'failed');
      return view.say('dat_failed', { cause: reply.failure });
    }
    const outcome = reply.outcome;
    if (outcome.status !== 'done') {
      view.enter('dat', 'failed');
      if (outcome.status === 'too_large') return view.say('dat_too_large', { bytes: outcome.bytes, limit: outcome.limit });
      if (outcome.status === 'not_koru') return view.say('not_a_picture');
      return view.say('dat_failed', { cause: { key: outcome.status, fields: { cause: outcome.cause } } });
    }
    view.dat = reply.blob;
    const link = view.$('.dat-link');
    torvaneDownloads.offer(link, reply.blob, view.datName);
    link.hidden = false;
    view.enter('dat', 'ready');
    view.section.dataset.convertMs = reply.milliseconds.toFixed(1);
    view.renderTexts();
    view.pictures.changed();
  }

  // Saves the page shown as a PNG, drawn and made by a worker of its own.
  async savePng() {
    const view = this.view;
    const page = view.page;
    const button = view.$('.png-button');
    button.disabled = true;
    const job = torvaneWorkers.job(view.files());
    this.pngJob = job;
    const reply = await job.call({ op: 'png', ...view.request(), page });
    job.stop();
    if (this.pngJob === job) this.pngJob = null;
    button.disabled = false;
    if (!view.isOpen || reply.stopped) return;
    if (reply.failure) return view.say(reply.failure.key, reply.failure.fields);
    if (reply.status !== 'done') return view.say('no_memory');
    torvaneDownloads.save(view.$('.png-link'), reply.blob, view.pageName(page));
  }

  // Every page as a PNG in one ZIP, saved by the one press of its button:
  // made by a worker of its own with its progress shown, then kept, so
  // that pressing again saves it again at once. Refused before it starts
  // where it would draw more than the page can, with the command that does
  // it. A ZIP cancelled, or failed, is started again by the same button.
  async saveAll() {
    const view = this.view;
    const link = view.$('.zip-link');
    if (view.state.zip === 'ready' && link.href) return link.click();
    const pixels = view.pages * view.facts.width * view.facts.height;
    const command = `torvane-png --output-dir DIR ${view.name}`;
    if (pixels > PictureSaving.ZIP_PIXEL_LIMIT) {
      return view.say('zip_over_limit', { pixels, limit: PictureSaving.ZIP_PIXEL_LIMIT, command });
    }
    const button = view.$('.zip-button');
    const progress = view.$('.zip-progress');
    const controls = [view.$('.zip-progress-label'), view.$('.zip-cancel')];
    button.hidden = true;
    progress.value = 0;
    for (const control of controls) control.hidden = false;
    view.enter('zip', 'saving');
    const names = Array.from({ length: view.pages }, (_, index) => view.pageName(index + 1));
    this.zipping = torvaneWorkers.job(view.files());
    view.renderTexts();
    const reply = await this.zipping.call({ op: 'zip', ...view.request(), names }, {
      onProgress: ({ done, total }) => {
        progress.value = done / total;
        view.renderTexts();
      },
    });
    this.zipping.stop();
    this.zipping = null;
    button.hidden = false;
    for (const control of controls) control.hidden = true;
    view.renderTexts();
    if (!view.isOpen) return;
    if (reply.stopped) return view.enter('zip', 'cancelled');
    if (reply.failure) {
      view.enter('zip', 'failed');
      return view.say(reply.failure.key, { ...reply.failure.fields, command });
    }
    if (reply.missing.length > 0) {
      const shown = reply.missing.slice(0, 10).map((missing) => missing.page);
      const first = reply.missing[0];
      view.say('zip_pages_missing', {
        count: reply.missing.length,
        pages: shown.map(torvaneI18n.number).join(', ') + (reply.missing.length > shown.length ? ', …' : ''),
        cause: { key: ['page_past_end', 'read_failed'].includes(first.status) ? first.status : 'no_memory',
          fields: { page: first.page, cause: first.cause } },
      });
    }
    view.enter('zip', 'ready');
    torvaneDownloads.save(link, reply.blob, torvaneNames.zipName(view.name));
  }

  // The ZIP kept from the last press, or under way, which no longer holds
  // the pages shown (another shape was chosen).
  forgetZip() {
    this.zipping?.stop();
    const link = this.view.$('.zip-link');
    if (link.href) URL.revokeObjectURL(link.href);
    link.removeAttribute('href');
    link.removeAttribute('download');
    if (this.view.state.zip === 'ready') this.view.enter('zip', 'none');
  }

  // Stops all that is under way: the card is closing.
  stop() {
    this.conversion?.stop();
    this.zipping?.stop();
    this.pngJob?.stop();
  }
}
