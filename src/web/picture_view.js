// One opened file's card: its facts, its pages on canvases and its
// messages; what it saves (its .DAT, its PNG and the ZIP of every page) is
// picture_saving.js's. What the card is doing is its `state`, three states
// side by side that change only along STEPS: the picture's (being opened,
// shown, or failed), its .DAT's, and its ZIP's. The card asks the workers
// (workers.js) for everything it shows.
'use strict';
/* global torvaneI18n, torvaneWorkers, torvanePages, torvaneNames, MessageList, PictureSaving, ShapeChoice */
/* exported PictureView */

class PictureView {
  // What each of the three states may become from each of its values.
  static STEPS = {
    // A failed picture is opened again with the shape chosen for it, and
    // one whose first page failed is shown when another page draws.
    picture: { opening: ['shown', 'failed'], shown: [], failed: ['opening', 'shown'] },
    // A cancelled conversion is started again by its button.
    dat: {
      none: ['converting'], converting: ['ready', 'failed', 'cancelled'], ready: [], failed: [], cancelled: ['converting'],
    },
    // A ZIP made is kept until the pages it holds change.
    zip: {
      none: ['saving'], saving: ['ready', 'failed', 'cancelled'], ready: ['none'], failed: ['saving'],
      cancelled: ['saving'],
    },
  };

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
    this.broughtIntoSight = false;
    this.section = document.querySelector('#picture-template').content.firstElementChild.cloneNode(true);
    this.section.dataset.name = this.name;
    this.section.dataset.state = this.state.picture;
    this.$('.picture-name').textContent = this.name;
    this.messages = new MessageList(this.$('.messages'), this.name);
    torvaneI18n.applyTexts(this.section);
    this.$('.close').addEventListener('click', () => this.close());
    this.$('.previous').addEventListener('click', () => this.show(this.page - 1));
    this.$('.next').addEventListener('click', () => this.show(this.page + 1));
    this.saving = new PictureSaving(this);
    this.shapes = new ShapeChoice(this.$('.shape-choice'), (shape) => this.chooseShape(shape));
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
    // The parts of the card around its page grow and shrink as messages,
    // links and progress come and go: a page fitted to the window is
    // fitted again.
    this.around = new ResizeObserver(() => this.refit());
    for (const part of ['.picture-head', '.facts', '.messages', '.shape-choice', '.conversion', '.pager', '.page-note']) {
      this.around.observe(this.$(part));
    }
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
    if (facts.kind === 'koru' && ['none', 'no_pages', 'no_pixels'].includes(facts.problem)) this.saving.convert();
    if (facts.problem === 'shape_ambiguous') {
      this.shapes.offer(facts.candidates);
      this.renderTexts();
      this.fail('shape_ambiguous');
      return;
    }
    if (facts.problem !== 'none') {
      this.fail(facts.problem, this.problemFields());
      return;
    }
    this.shapes.hide();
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

  async chooseShape(shape) {
    this.shape = shape;
    this.messages.clear();
    this.saving.forgetZip();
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
    this.shapes.renderTexts();
    if (this.pages > 0) {
      this.$('.page-number').textContent = t('page_number', { page: this.page, pages: this.pages });
      this.$('.page-number').setAttribute('aria-label', t('page_label', { page: this.page, pages: this.pages }));
      this.$('.png-button').textContent = t('save_png', { page: this.page });
    }
    this.saving.renderTexts();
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
    // The card in hand, fitted around its first page, is brought whole into
    // sight, as its focus brought it when it opened.
    if (entry && entry.element && !this.broughtIntoSight) {
      this.broughtIntoSight = true;
      if (this.section.contains(document.activeElement)) this.section.scrollIntoView({ block: 'nearest' });
    }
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
    const banded = torvanePages.bandedPage(width);
    const element = banded.element;
    const reply = await torvaneWorkers.drawing.call({ op: 'draw', ...this.request(), page }, { onPart: banded.addBand });
    const wanted = this.isOpen && !this.drawn.has(page) && !reply.stopped;
    const fits = banded.fits;
    if (!wanted || reply.failure || reply.status !== 'done' || !fits) torvanePages.releaseBands(element);
    if (!wanted) return;
    if (reply.failure) return this.noteFor(page, reply.failure);
    if (reply.status !== 'done') {
      // The library's status, whose text tells why.
      return this.noteFor(page, { key: reply.status,
        fields: { page, width, height, limit: reply.limit ?? this.facts.pixel_budget, cause: reply.cause } });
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

  refit() {
    const entry = this.drawn.get(this.page);
    if (entry && entry.element && !entry.element.hidden) torvanePages.fit(entry.element);
  }

  redrawIfReleased() {
    if (this.facts && this.pages > 0 && !this.drawn.has(this.page) && this.drawingPage === null &&
        !this.$('.viewer').hidden) this.show(this.page);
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
    this.saving.stop();
    this.sight.disconnect();
    this.around.disconnect();
    this.clearPages();
    for (const link of this.section.querySelectorAll('a[href]')) URL.revokeObjectURL(link.href);
    torvaneWorkers.drawing.remove(this.id);
    this.section.remove();
    this.dat = null;
    this.pictures.closed(this);
  }
}
