// One opened file's card: its facts, its pages on canvases, its .DAT, its
// PNG saves and the ZIP of every page, and its messages. What the card is
// doing is its `state`, three states side by side that change only along
// STEPS: the picture's (being opened, shown, or failed), its .DAT's, and
// its ZIP's. The card asks the workers (workers.js) for everything it shows.
'use strict';
/* global torvaneI18n, torvaneWorkers, torvanePages, torvaneNames, torvaneDownloads, MessageList */
/* exported PictureView */

class PictureView {
  // What each of the three states may become from each of its values.
  static STEPS = {
    // A failed picture is opened again with the shape chosen for it, and
    // one whose first page failed is shown when another page draws.
    picture: { opening: ['shown', 'failed'], shown: [], failed: ['opening', 'shown'] },
    dat: { none: ['converting'], converting: ['ready', 'failed', 'cancelled'], ready: [], failed: [], cancelled: [] },
    // A ZIP made is kept until the pages it holds change.
    zip: {
      none: ['saving'], saving: ['ready', 'failed', 'cancelled'], ready: ['none'], failed: ['saving'],
      cancelled: ['saving'],
    },
  };

  // The most pixels a ZIP of every page may draw in all: more would take
  // longer, and a larger file, than a browser page should be asked for.
  static ZIP_PIXEL_LIMIT = 2 ** 30;

  static nextId = 1;

  // `pictures` is the page's list of cards: it finds the KORU picture
  // beside a .DAT by name, and is told when this card is in hand, when its
  // .DAT is made and when it is closed.
  constructor(file, { openedAt, pictures }) {
    this.file = file;
    this.name = file.name;
    this.id = PictureView.nextId++;
    this.openedAt = openedAt;
    this.pictures = pictures;
    this.state = { picture: 'opening', dat: 'none', zip: 'none' };
    this.facts = null;
    this.shape = null;        // the user's choice among a .DAT's shapes
    this.koru = null;         // the card of the KORU picture beside a .DAT
    this.page = 1;
    this.drawingPage = null;  // the page being drawn: one at a time for each picture
    this.drawn = new Map();   // page -> {element} holding its bands, or {note} where none can be drawn
    this.firstPageMs = null;  // how long after the drop the first page was shown
    this.datName = null;
    this.dat = null;          // the .DAT made, as a Blob
    this.conversion = null;   // the worker of the conversion under way
    this.zipping = null;      // the worker of the ZIP under way
    this.pngJob = null;       // the worker of the PNG being made
    this.section = document.querySelector('#picture-template').content.firstElementChild.cloneNode(true);
    this.section.dataset.name = this.name;
    this.section.dataset.state = this.state.picture;
    this.$('.picture-name').textContent = this.name;
    this.messages = new MessageList(this.$('.messages'), this.name);
    torvaneI18n.applyTexts(this.section);
    this.$('.close').addEventListener('click', () => this.close());
    this.$('.previous').addEventListener('click', () => this.show(this.page - 1));
    this.$('.next').addEventListener('click', () => this.show(this.page + 1));
    this.$('.zip-button').addEventListener('click', () => this.saveAll());
    this.$('.png-button').addEventListener('click', () => this.savePng());
    this.$('.zip-cancel').addEventListener('click', () => this.zipping?.stop());
    this.$('.dat-cancel').addEventListener('click', () => this.conversion?.stop());
    this.$('.shape-choice').addEventListener('submit', (submitted) => {
      submitted.preventDefault();
      const chosen = this.$('input[name="shape"]:checked');
      if (chosen) this.chooseShape(JSON.parse(chosen.value));
    });
    for (const kind of ['focusin', 'pointerdown']) {
      this.section.addEventListener(kind, () => {
        pictures.activate(this);
        this.redrawIfReleased();
      });
    }
    // A page given back is drawn again once it is in sight.
    this.sight = new IntersectionObserver((entries) => {
      if (entries.some((entry) => entry.isIntersecting)) this.redrawIfReleased();
    });
    document.querySelector('#pictures').append(this.section);
    this.sight.observe(this.section);
    torvaneWorkers.drawing.add(this.id, file);
  }

  $(selector) {
    return this.section.querySelector(selector);
  }

  get pages() {
    return this.facts ? this.facts.pages : 0;
  }

  get isOpen() {
    return this.section.isConnected;
  }

  // Moves the state `which` to `next`, which STEPS must allow.
  enter(which, next) {
    const now = this.state[which];
    if (now === next) return;
    if (!PictureView.STEPS[which][now].includes(next)) throw new Error(`${this.name}: ${which} ${now} cannot become ${next}`);
    this.state[which] = next;
    // Shown on the card for the style sheet and whoever watches the page
    // (its tests among them); never read back.
    const attribute = which === 'picture' ? 'state' : which;
    if (next === 'none') delete this.section.dataset[attribute];
    else this.section.dataset[attribute] = next;
  }

  say(key, fields) {
    this.messages.say(key, fields);
  }

  fail(key, fields) {
    this.enter('picture', 'failed');
    this.say(key, fields);
  }

  // The files a worker of this card's reads: its own, and the KORU picture
  // beside it while that is open.
  files() {
    const files = [[this.id, this.file]];
    if (this.koru && this.koru.isOpen) files.push([this.koru.id, this.koru.file]);
    return files;
  }

  request() {
    return { id: this.id, koruId: this.koru ? this.koru.id : null, shape: this.shape };
  }

  async open(openNames) {
    const names = await torvaneWorkers.drawing.call({ op: 'names', name: this.name, openNames });
    if (names.failure) return this.fail(names.failure.key, names.failure.fields);
    this.datName = torvaneNames.datName(names.dat);
    this.koru = names.koru ? this.pictures.named(names.koru, this) : null;
    await this.describe();
  }

  async describe() {
    const reply = await torvaneWorkers.drawing.call({ op: 'describe', ...this.request() });
    if (reply.failure) return this.fail(reply.failure.key, reply.failure.fields);
    const facts = reply.facts;
    this.facts = facts;
    this.renderTexts();
    if (facts.kind === 'koru' && ['none', 'no_pages', 'no_pixels'].includes(facts.problem)) this.convert();
    if (facts.problem === 'shape_ambiguous') {
      this.offerShapes(facts.candidates);
      this.fail('shape_ambiguous');
      return;
    }
    if (facts.problem !== 'none') {
      this.fail(facts.problem, this.problemFields());
      return;
    }
    this.$('.shape-choice').hidden = true;
    if (!facts.within_pixel_budget) {
      this.fail('over_pixel_limit', { width: facts.width, height: facts.height, limit: facts.pixel_budget });
      return;
    }
    this.$('.viewer').hidden = false;
    await this.show(1);
  }

  problemFields() {
    const facts = this.facts;
    if (facts.problem === 'dat_does_not_fit') {
      const [pages, rows, rowBytes] = facts.dat_header;
      return { bytes: facts.dat_page_bytes, pages, rows, row_bytes: rowBytes };
    }
    if (facts.problem === 'read_failed') return { cause: facts.cause };
    return { rows: facts.rows, row_bytes: facts.row_bytes };
  }

  offerShapes(candidates) {
    const form = this.$('.shape-choice');
    form.querySelector('.shapes').replaceChildren(...candidates.map((shape, index) => {
      const label = document.createElement('label');
      const input = document.createElement('input');
      input.type = 'radio';
      input.name = 'shape';
      input.value = JSON.stringify(shape);
      input.checked = index === 0;
      label.append(input, document.createElement('span'));
      return label;
    }));
    form.hidden = false;
    this.renderTexts();
  }

  async chooseShape(shape) {
    this.shape = shape;
    this.messages.clear();
    this.zipping?.stop();
    this.forgetZip();
    this.clearPages();
    this.enter('picture', 'opening');
    await this.describe();
  }

  renderTexts() {
    const { t, number } = torvaneI18n;
    const facts = this.facts;
    const factsLine = this.$('.facts');
    if (facts && ['none', 'shape_ambiguous'].includes(facts.problem)) {
      const fields = { pages: facts.pages, width: facts.width, height: facts.height, bytes: number(facts.file_size) };
      factsLine.textContent = facts.kind === 'koru'
        ? t('koru_facts', { ...fields, planes: facts.planes, colours: 1 << facts.planes })
        : facts.problem === 'none'
          ? t('dat_facts', { ...fields, shape: `${facts.pages}x${facts.rows}x${facts.row_bytes}`, settled: facts.shape_from_koru })
          : '';
    } else {
      factsLine.textContent = '';
    }
    for (const label of this.section.querySelectorAll('.shapes label')) {
      const [pages, rows, rowBytes] = JSON.parse(label.querySelector('input').value);
      label.querySelector('span').textContent = ' ' + t('shape_option', { pages, rows, row_bytes: rowBytes });
    }
    if (this.pages > 0) {
      this.$('.page-number').textContent = t('page_number', { page: this.page, pages: this.pages });
      this.$('.page-number').setAttribute('aria-label', t('page_label', { page: this.page, pages: this.pages }));
      this.$('.png-button').textContent = t('save_png', { page: this.page });
    }
    if (this.datName) this.$('.dat-link').textContent = t('download_dat', { name: this.datName });
    const progress = this.$('.zip-progress');
    this.$('.zip-progress-text').textContent = this.zipping
      ? t('zip_progress', { done: Math.round(progress.value * this.pages), total: this.pages })
      : '';
    const note = this.drawn.get(this.page);
    this.$('.page-note').textContent = note && note.note ? t(note.note.key, note.note.fields) : '';
    this.messages.render();
  }

  pageName(page) {
    return torvaneNames.pageName(this.name, page, this.pages);
  }

  // Shows page `page`, drawing it first where it is not kept. One page
  // is drawn at a time: pages asked for meanwhile are not drawn, only the
  // one in hand when that drawing ends.
  async show(page) {
    if (!this.facts || page < 1 || page > this.pages) return;
    this.page = page;
    this.section.dataset.page = page;
    this.$('.previous').disabled = page <= 1;
    this.$('.next').disabled = page >= this.pages;
    for (const [other, entry] of this.drawn) if (entry.element && other !== page) entry.element.hidden = true;
    this.$('.png-button').hidden = true;
    this.renderTexts();
    if (this.drawingPage !== null) return;
    if (!this.drawn.has(page)) {
      this.drawingPage = page;
      await this.draw(page);
      this.drawingPage = null;
      if (!this.isOpen) return;
      if (this.page !== page) return this.show(this.page);
    }
    const entry = this.drawn.get(page);
    if (entry && entry.element) {
      torvanePages.touch(this, page);
      torvanePages.fit(entry.element);
      if (entry.element.hidden) torvanePages.revealBands(entry.element);
      this.$('.png-button').hidden = false;
    }
    this.renderTexts();
  }

  // A page that could not be drawn: its note, and a card that has shown
  // no page yet fails with it.
  noteFor(page, note) {
    this.drawn.set(page, { note });
    if (this.state.picture === 'opening') this.enter('picture', 'failed');
    this.say(note.key, note.fields);
  }

  // Draws page `page` into an element of its own: a canvas for each band
  // of rows, each given the band's ImageBitmap as it comes.
  async draw(page) {
    const { width, height } = this.facts;
    const element = document.createElement('div');
    element.className = 'page';
    let fits = true;
    const onPart = ({ y, rows, bitmap }) => {
      const band = torvanePages.bandCanvas();
      band.width = width;
      band.height = rows;
      const context = band.getContext('bitmaprenderer');
      if (!context || band.width !== width || band.height !== rows) {
        fits = false;
        bitmap.close();
        return;
      }
      context.transferFromImageBitmap(bitmap);
      band.dataset.y = y;
      element.append(band);
    };
    const reply = await torvaneWorkers.drawing.call({ op: 'draw', ...this.request(), page }, { onPart });
    const wanted = this.isOpen && !this.drawn.has(page) && !reply.stopped;
    if (!wanted || reply.failure || reply.status !== 'done' || !fits) torvanePages.releaseBands(element);
    if (!wanted) return;
    if (reply.failure) return this.noteFor(page, reply.failure);
    if (reply.status !== 'done') {
      // The library's status, whose text tells why.
      return this.noteFor(page, { key: reply.status,
        fields: { page, width, height, limit: this.facts.pixel_budget, cause: reply.cause } });
    }
    if (!fits) return this.noteFor(page, { key: 'too_large_to_show', fields: { page, width, height } });
    element.dataset.page = page;
    element.dataset.width = width;
    element.dataset.height = height;
    element.setAttribute('role', 'img');
    element.setAttribute('aria-label', `${this.name} ${torvaneI18n.t('page_label', { page, pages: this.pages })}`);
    element.hidden = true;
    this.$('.canvas-frame').append(element);
    this.drawn.set(page, { element });
    torvanePages.keep(this, page, width * height);
    if (this.firstPageMs === null) {
      // For whoever times the page (bench/web_page.mjs, the tests).
      this.firstPageMs = performance.now() - this.openedAt;
      this.section.dataset.firstPageMs = this.firstPageMs.toFixed(1);
      this.section.dataset.firstPageAt = (performance.timeOrigin + performance.now()).toFixed(1);
    }
    this.enter('picture', 'shown');
  }

  // Gives back the pixels of a page pushed out of the budget.
  releasePage(page) {
    const entry = this.drawn.get(page);
    if (!entry || !entry.element) return;
    torvanePages.releaseBands(entry.element);
    entry.element.remove();
    this.drawn.delete(page);
    if (page === this.page) this.$('.png-button').hidden = true;
  }

  redrawIfReleased() {
    if (this.facts && this.pages > 0 && !this.drawn.has(this.page) && this.drawingPage === null &&
        !this.$('.viewer').hidden) this.show(this.page);
  }

  // Saves the page shown as a PNG, drawn and made by a worker of its own.
  async savePng() {
    const page = this.page;
    const button = this.$('.png-button');
    button.disabled = true;
    const job = torvaneWorkers.job(this.files());
    this.pngJob = job;
    const reply = await job.call({ op: 'png', ...this.request(), page });
    job.stop();
    if (this.pngJob === job) this.pngJob = null;
    button.disabled = false;
    if (!this.isOpen || reply.stopped) return;
    if (reply.failure) return this.say(reply.failure.key, reply.failure.fields);
    if (reply.status !== 'done') return this.say('no_memory');
    torvaneDownloads.save(this.$('.png-link'), reply.blob, this.pageName(page));
  }

  async convert() {
    const label = this.$('.dat-progress-label');
    const progress = this.$('.dat-progress');
    const cancel = this.$('.dat-cancel');
    this.$('.conversion').hidden = false;
    label.hidden = cancel.hidden = false;
    this.enter('dat', 'converting');
    this.conversion = torvaneWorkers.job(this.files());
    const reply = await this.conversion.call({ op: 'convert', id: this.id }, {
      onProgress: ({ done, total }) => {
        progress.value = done / total;
      },
    });
    this.conversion.stop();
    this.conversion = null;
    label.hidden = cancel.hidden = true;
    if (!this.isOpen) return;
    if (reply.stopped) {
      this.enter('dat', 'cancelled');
      return this.say('dat_cancelled');
    }
    if (reply.failure) {
      this.enter('dat', 'failed');
      return this.say('dat_failed', { cause: reply.failure });
    }
    const outcome = reply.outcome;
    if (outcome.status !== 'done') {
      this.enter('dat', 'failed');
      if (outcome.status === 'too_large') return this.say('dat_too_large', { bytes: outcome.bytes, limit: outcome.limit });
      if (outcome.status === 'not_koru') return this.say('not_a_picture');
      return this.say('dat_failed', { cause: { key: outcome.status, fields: { cause: outcome.cause } } });
    }
    this.dat = reply.blob;
    const link = this.$('.dat-link');
    torvaneDownloads.offer(link, reply.blob, this.datName);
    link.hidden = false;
    this.enter('dat', 'ready');
    this.section.dataset.convertMs = reply.milliseconds.toFixed(1);
    this.renderTexts();
    this.pictures.changed();
  }

  // Every page as a PNG in one ZIP, saved by the one press of its button:
  // made by a worker of its own with its progress shown, then kept, so
  // that pressing again saves it again at once. Refused before it starts
  // where it would draw more than the page can, with the command that does it.
  async saveAll() {
    const link = this.$('.zip-link');
    if (this.state.zip === 'ready' && link.href) return link.click();
    const pixels = this.pages * this.facts.width * this.facts.height;
    const command = `torvane-png --output-dir DIR ${this.name}`;
    if (pixels > PictureView.ZIP_PIXEL_LIMIT) {
      return this.say('zip_over_limit', { pixels, limit: PictureView.ZIP_PIXEL_LIMIT, command });
    }
    const button = this.$('.zip-button');
    const progress = this.$('.zip-progress');
    const controls = [this.$('.zip-progress-label'), this.$('.zip-cancel')];
    button.hidden = true;
    progress.value = 0;
    for (const control of controls) control.hidden = false;
    this.enter('zip', 'saving');
    const names = Array.from({ length: this.pages }, (_, index) => this.pageName(index + 1));
    this.zipping = torvaneWorkers.job(this.files());
    this.renderTexts();
    const reply = await this.zipping.call({ op: 'zip', ...this.request(), names }, {
      onProgress: ({ done, total }) => {
        progress.value = done / total;
        this.renderTexts();
      },
    });
    this.zipping.stop();
    this.zipping = null;
    button.hidden = false;
    for (const control of controls) control.hidden = true;
    this.renderTexts();
    if (!this.isOpen) return;
    if (reply.stopped) return this.enter('zip', 'cancelled');
    if (reply.failure) {
      this.enter('zip', 'failed');
      return this.say(reply.failure.key, { ...reply.failure.fields, command });
    }
    if (reply.missing.length > 0) {
      const shown = reply.missing.slice(0, 10).map((missing) => missing.page);
      const first = reply.missing[0];
      this.say('zip_pages_missing', {
        count: reply.missing.length,
        pages: shown.map(torvaneI18n.number).join(', ') + (reply.missing.length > shown.length ? ', …' : ''),
        cause: { key: ['page_past_end', 'read_failed'].includes(first.status) ? first.status : 'no_memory',
          fields: { page: first.page, cause: first.cause } },
      });
    }
    this.enter('zip', 'ready');
    torvaneDownloads.save(link, reply.blob, torvaneNames.zipName(this.name));
  }

  // The ZIP kept from the last press, which no longer holds these pages.
  forgetZip() {
    const link = this.$('.zip-link');
    if (link.href) URL.revokeObjectURL(link.href);
    link.removeAttribute('href');
    link.removeAttribute('download');
    if (this.state.zip === 'ready') this.enter('zip', 'none');
  }

  clearPages() {
    for (const entry of this.drawn.values()) if (entry.element) torvanePages.releaseBands(entry.element);
    this.drawn.clear();
    torvanePages.forget(this);
    this.$('.canvas-frame').replaceChildren();
    this.$('.viewer').hidden = true;
    this.firstPageMs = null;
    delete this.section.dataset.firstPageMs;
    delete this.section.dataset.firstPageAt;
  }

  close() {
    this.conversion?.stop();
    this.zipping?.stop();
    this.pngJob?.stop();
    this.sight.disconnect();
    this.clearPages();
    for (const link of this.section.querySelectorAll('a[href]')) URL.revokeObjectURL(link.href);
    torvaneWorkers.drawing.remove(this.id);
    this.section.remove();
    this.dat = null;
    this.pictures.closed(this);
  }
}
