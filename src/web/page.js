// The page: opening files (picker and drop), one section per picture with
// its facts, its pages on canvases, the .DAT download and the PNG saves,
// the messages, the two languages and the zoom. All decoding and
// converting is the workers' (worker.js); this thread only shows results,
// a short task at a time, so it stays responsive whatever a file holds,
// and it keeps the drawn pages within one budget, so that its memory stays
// bounded however many pages are seen.
'use strict';

(() => {
  const texts = self.torvaneTexts;
  const torvaneNames = self.torvaneNames;
  const languages = Object.keys(texts);
  const $ = (selector, root = document) => root.querySelector(selector);

  // ---- Language -----------------------------------------------------------

  const storedLanguage = (() => {
    try {
      return localStorage.getItem('torvane-language');
    } catch {
      return null;  // storage may be refused; the browser's language still counts
    }
  })();

  function browserLanguage() {
    for (const tag of navigator.languages || [navigator.language]) {
      const base = String(tag).toLowerCase().split('-')[0];
      if (languages.includes(base)) return base;
    }
    return 'en';
  }

  let language = languages.includes(storedLanguage) ? storedLanguage : browserLanguage();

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
      const resolved = Object.fromEntries(Object.entries(fields).map(([name, value]) =>
        [name, value && typeof value === 'object' && value.key ? t(value.key, value.fields) : value]));
      return entry(resolved);
    }
    return entry.replace(/\{(\w+)\}/g, (whole, name) => {
      const value = fields[name];
      if (value === undefined) return whole;
      if (typeof value === 'number') return number(value);
      // A message within a message: {key, fields}.
      if (typeof value === 'object' && value.key) return t(value.key, value.fields);
      return String(value);
    });
  }

  function applyTexts(root = document) {
    for (const element of root.querySelectorAll('[data-text]')) element.textContent = t(element.dataset.text);
    for (const element of root.querySelectorAll('[data-text-label]')) {
      element.setAttribute('aria-label', t(element.dataset.textLabel));
      element.title = t(element.dataset.textLabel);
    }
  }

  function setLanguage(chosen) {
    language = chosen;
    document.documentElement.lang = chosen;
    $('#language').value = chosen;
    applyTexts();
    for (const view of views) view.renderTexts();
    renderMessages();
  }

  // ---- Messages -----------------------------------------------------------

  // Every failure is a message here, in the live region, kept as a text key
  // and its fields so that it follows a change of language. Each belongs to
  // the picture it is about, and goes when that picture is closed.
  let messages = [];

  function say(view, key, fields = {}) {
    messages.push({ view, name: view.name, key, fields });
    renderMessages();
  }

  function forget(view) {
    messages = messages.filter((message) => message.view !== view);
    renderMessages();
  }

  function renderMessages() {
    const region = $('#messages');
    region.replaceChildren(...messages.map(({ name, key, fields }) => {
      const line = document.createElement('p');
      line.textContent = t('message', { name, text: t(key, fields) });
      return line;
    }));
  }

  // ---- The workers ------------------------------------------------------------

  const workerSource = $('#worker-source').textContent;

  // One worker and its pending calls. A worker that dies fails what it
  // had in hand and is started again for what comes next, unless it was
  // started for one piece of long work (`job`): that one is stopped.
  class CoreWorker {
    constructor({ job = false } = {}) {
      this.job = job;
      this.calls = new Map();
      this.nextCall = 1;
      this.files = new Map();
      this.start();
      if (job) countJobs(+1);
    }

    start() {
      const url = URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));
      this.worker = new Worker(url);
      URL.revokeObjectURL(url);
      this.worker.onmessage = ({ data }) => {
        const pending = this.calls.get(data.call);
        if (!pending) return;
        if (data.progress) {
          pending.onProgress?.(data.progress);
          return;
        }
        if (data.part) {
          pending.onPart?.(data.part);
          return;
        }
        this.calls.delete(data.call);
        pending.resolve(data);
      };
      this.worker.onerror = (event) => {
        event.preventDefault();
        const cause = event.message || 'error';
        this.settleAll({ failure: { key: 'worker_stopped', fields: { cause } } });
        this.worker.terminate();
        if (this.job) return this.stop();
        this.start();
        for (const [id, file] of this.files) this.worker.postMessage({ op: 'add', id, file });
      };
    }

    settleAll(reply) {
      for (const pending of this.calls.values()) pending.resolve(reply);
      this.calls.clear();
    }

    add(id, file) {
      this.files.set(id, file);
      this.worker?.postMessage({ op: 'add', id, file });
    }

    remove(id) {
      this.files.delete(id);
      this.worker?.postMessage({ op: 'remove', id });
    }

    // Resolves with the reply; a failure is a reply with `failure` set, and
    // a call cut short by stop() one with `stopped` set.
    call(message, { onProgress, onPart } = {}) {
      const call = this.nextCall++;
      return new Promise((resolve) => {
        if (!this.worker) return resolve({ stopped: true });
        this.calls.set(call, { resolve, onProgress, onPart });
        this.worker.postMessage({ ...message, call });
      });
    }

    // Ends the worker at once, whatever it is doing, and its memory with it.
    stop() {
      if (!this.worker) return;
      this.worker.terminate();
      this.worker = null;
      this.settleAll({ stopped: true });
      if (this.job) countJobs(-1);
    }
  }

  // How many workers for long work are running, for whoever watches the
  // page (its tests among them).
  let runningJobs = 0;
  function countJobs(change) {
    runningJobs += change;
    document.documentElement.dataset.jobs = runningJobs;
  }

  // One worker draws the pages of every picture, one page at a time; each
  // conversion and each ZIP has a worker of its own, started for it and
  // ended with it, so that long work never holds up a page being drawn,
  // and stopping it is ending its worker.
  const drawing = new CoreWorker();

  // A job's worker, with the files that `view` reads.
  function jobWorker(view) {
    const job = new CoreWorker({ job: true });
    job.add(view.id, view.file);
    const koru = view.koruId !== null && views.find((other) => other.id === view.koruId);
    if (koru) job.add(koru.id, koru.file);
    return job;
  }

  // ---- The drawn pages ------------------------------------------------------

  // Drawn pages are kept for the whole page within one budget: the page
  // each picture shows and the few seen last, up to one and a half of the
  // largest pages in pixels, so that of the largest only the one shown is
  // kept, and of a real picture's pages several. A page pushed out gives its
  // pixels back and is drawn again when it is shown again.
  const KEPT_HIDDEN_PAGES = 4;
  const KEPT_PIXELS = 96 * 1024 * 1024;
  const keptPages = [];  // {view, page, pixels}, the one seen last at the end

  function keepPage(view, page, pixels) {
    forgetKept(view, page);
    keptPages.push({ view, page, pixels });
    const release = (index) => {
      const [kept] = keptPages.splice(index, 1);
      kept.view.releasePage(kept.page);
    };
    const hidden = () => keptPages.filter((kept) => kept.view.page !== kept.page);
    while (hidden().length > KEPT_HIDDEN_PAGES) release(keptPages.indexOf(hidden()[0]));
    while (keptPages.length > 1 && keptPages.reduce((sum, kept) => sum + kept.pixels, 0) > KEPT_PIXELS) release(0);
  }

  // Marks a kept page as seen just now.
  function touchPage(view, page) {
    const index = keptPages.findIndex((kept) => kept.view === view && kept.page === page);
    if (index >= 0) keptPages.push(...keptPages.splice(index, 1));
  }

  function forgetKept(view, page = null) {
    for (let index = keptPages.length - 1; index >= 0; --index) {
      const kept = keptPages[index];
      if (kept.view === view && (page === null || kept.page === page)) keptPages.splice(index, 1);
    }
  }

  // A view whose page was given back draws it again once it is in sight.
  const sight = new IntersectionObserver((entries) => {
    for (const entry of entries) {
      const view = views.find((candidate) => candidate.section === entry.target);
      if (entry.isIntersecting && view) view.redrawIfReleased();
    }
  });

  // ---- Pictures -----------------------------------------------------------

  const views = [];
  let activeView = null;
  let nextId = 1;
  let zoom = 'fit';

  function blobLink(link, blob, name) {
    if (link.href) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(blob);
    link.download = name;
    link.hidden = false;
  }

  // The most pixels a ZIP of every page may draw in all: more would take
  // longer, and a larger file, than a browser page should be asked for.
  const ZIP_PIXEL_LIMIT = 2 ** 30;

  // One dropped file: its section of the page, and what the workers said of it.
  class PictureView {
    constructor(file, openedAt) {
      this.file = file;
      this.name = file.name;
      this.id = nextId++;
      this.openedAt = openedAt;
      this.facts = null;
      this.shape = null;      // the user's choice among a .DAT's shapes
      this.koruId = null;     // the KORU picture beside a .DAT
      this.page = 1;
      this.drawingPage = null;  // the page being drawn: one at a time for each picture
      this.drawn = new Map();  // page -> {element} holding its bands, or {note} where none can be drawn
      this.datName = null;
      this.conversion = null;  // the worker of the conversion under way
      this.zipping = null;     // the worker of the ZIP under way
      this.pngJob = null;      // the worker of the PNG being made
      this.section = $('#picture-template').content.firstElementChild.cloneNode(true);
      this.section.dataset.name = this.name;
      $('.picture-name', this.section).textContent = this.name;
      applyTexts(this.section);
      $('.close', this.section).addEventListener('click', () => this.close());
      $('.previous', this.section).addEventListener('click', () => this.show(this.page - 1));
      $('.next', this.section).addEventListener('click', () => this.show(this.page + 1));
      $('.zip-button', this.section).addEventListener('click', () => this.saveAll());
      $('.png-button', this.section).addEventListener('click', () => this.savePng());
      $('.zip-cancel', this.section).addEventListener('click', () => this.zipping?.stop());
      $('.dat-cancel', this.section).addEventListener('click', () => this.conversion?.stop());
      $('.shape-choice', this.section).addEventListener('submit', (event) => {
        event.preventDefault();
        const chosen = $('input[name="shape"]:checked', this.section);
        if (chosen) this.chooseShape(JSON.parse(chosen.value));
      });
      this.section.addEventListener('focusin', () => {
        activeView = this;
        this.redrawIfReleased();
      });
      this.section.addEventListener('pointerdown', () => {
        activeView = this;
        this.redrawIfReleased();
      });
      $('#pictures').append(this.section);
      sight.observe(this.section);
      drawing.add(this.id, file);
    }

    get pages() {
      return this.facts ? this.facts.pages : 0;
    }

    fail(key, fields) {
      this.section.dataset.state = 'failed';
      say(this, key, fields);
    }

    async open(openNames) {
      this.section.dataset.state = 'opening';
      const names = await drawing.call({ op: 'names', name: this.name, openNames });
      if (names.failure) return this.fail(names.failure.key, names.failure.fields);
      this.datName = torvaneNames.datName(names.dat);
      const koru = names.koru && views.find((view) => view !== this && view.name === names.koru);
      this.koruId = koru ? koru.id : null;
      await this.describe();
    }

    request() {
      return { id: this.id, koruId: this.koruId, shape: this.shape };
    }

    async describe() {
      const reply = await drawing.call({ op: 'describe', ...this.request() });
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
      $('.shape-choice', this.section).hidden = true;
      if (!facts.within_pixel_budget) {
        this.fail('over_pixel_limit', { width: facts.width, height: facts.height, limit: facts.pixel_budget });
        return;
      }
      $('.viewer', this.section).hidden = false;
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
      const form = $('.shape-choice', this.section);
      const list = $('.shapes', form);
      list.replaceChildren(...candidates.map((shape, index) => {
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
      forget(this);
      this.zipping?.stop();
      this.clearPages();
      await this.describe();
    }

    renderTexts() {
      const facts = this.facts;
      const factsLine = $('.facts', this.section);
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
        const [pages, rows, rowBytes] = JSON.parse($('input', label).value);
        $('span', label).textContent = ' ' + t('shape_option', { pages, rows, row_bytes: rowBytes });
      }
      if (this.pages > 0) {
        $('.page-number', this.section).textContent = t('page_number', { page: this.page, pages: this.pages });
        $('.page-number', this.section).setAttribute('aria-label', t('page_label', { page: this.page, pages: this.pages }));
        $('.png-button', this.section).textContent = t('save_png', { page: this.page });
      }
      const datLink = $('.dat-link', this.section);
      if (this.datName) datLink.textContent = t('download_dat', { name: this.datName });
      const zipLink = $('.zip-link', this.section);
      if (zipLink.download) zipLink.textContent = t('download_zip', { name: zipLink.download });
      const progress = $('.zip-progress', this.section);
      $('.zip-progress-text', this.section).textContent = this.zipping
        ? t('zip_progress', { done: Math.round(progress.value * this.pages), total: this.pages })
        : '';
      const note = this.drawn.get(this.page);
      $('.page-note', this.section).textContent = note && note.note ? t(note.note.key, note.note.fields) : '';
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
      $('.previous', this.section).disabled = page <= 1;
      $('.next', this.section).disabled = page >= this.pages;
      for (const [other, entry] of this.drawn) if (entry.element && other !== page) entry.element.hidden = true;
      $('.png-button', this.section).hidden = true;
      this.renderTexts();
      if (this.drawingPage !== null) return;
      if (!this.drawn.has(page)) {
        this.drawingPage = page;
        await this.draw(page);
        this.drawingPage = null;
        if (!this.section.isConnected) return;
        if (this.page !== page) return this.show(this.page);
      }
      const entry = this.drawn.get(page);
      if (entry && entry.element) {
        touchPage(this, page);
        fitPage(entry.element);
        if (entry.element.hidden) revealBands(entry.element);
        $('.png-button', this.section).hidden = false;
      }
      this.renderTexts();
    }

    // A page that could not be drawn: its note, and a section that has shown
    // no page yet fails with it.
    noteFor(page, note) {
      this.drawn.set(page, { note });
      if (this.section.dataset.state === 'opening') this.section.dataset.state = 'failed';
      say(this, note.key, note.fields);
    }

    // Draws page `page` into an element of its own: a canvas for each band
    // of rows, each given the band's ImageBitmap as it comes.
    async draw(page) {
      const { width, height } = this.facts;
      const element = document.createElement('div');
      element.className = 'page';
      let fits = true;
      const onPart = ({ y, rows, bitmap }) => {
        const band = bandPool.pop() || document.createElement('canvas');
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
      const reply = await drawing.call({ op: 'draw', ...this.request(), page }, { onPart });
      const wanted = this.section.isConnected && !this.drawn.has(page) && !reply.stopped;
      if (!wanted || reply.failure || reply.status !== 'done' || !fits) releaseBands(element);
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
      element.setAttribute('aria-label', `${this.name} ${t('page_label', { page, pages: this.pages })}`);
      element.hidden = true;
      $('.canvas-frame', this.section).append(element);
      this.drawn.set(page, { element });
      keepPage(this, page, width * height);
      if (!this.section.dataset.firstPageMs) this.section.dataset.firstPageMs = (performance.now() - this.openedAt).toFixed(1);
      this.section.dataset.state = 'shown';
    }

    // Gives back the pixels of a page pushed out of the budget.
    releasePage(page) {
      const entry = this.drawn.get(page);
      if (!entry || !entry.element) return;
      releaseBands(entry.element);
      entry.element.remove();
      this.drawn.delete(page);
      if (page === this.page) $('.png-button', this.section).hidden = true;
    }

    // Saves the page shown as a PNG, drawn and made by a worker of its own.
    async savePng() {
      const page = this.page;
      const button = $('.png-button', this.section);
      button.disabled = true;
      const job = jobWorker(this);
      this.pngJob = job;
      const reply = await job.call({ op: 'png', ...this.request(), page });
      job.stop();
      if (this.pngJob === job) this.pngJob = null;
      button.disabled = false;
      if (!this.section.isConnected || reply.stopped) return;
      if (reply.failure) return say(this, reply.failure.key, reply.failure.fields);
      if (reply.status !== 'done') return say(this, 'no_memory');
      const link = $('.png-link', this.section);
      blobLink(link, reply.blob, this.pageName(page));
      link.hidden = true;
      link.click();
    }

    redrawIfReleased() {
      if (this.facts && this.pages > 0 && !this.drawn.has(this.page) && this.drawingPage === null &&
          !$('.viewer', this.section).hidden) this.show(this.page);
    }

    async convert() {
      const label = $('.dat-progress-label', this.section);
      const progress = $('.dat-progress', this.section);
      const cancel = $('.dat-cancel', this.section);
      $('.conversion', this.section).hidden = false;
      label.hidden = cancel.hidden = false;
      this.section.dataset.dat = 'converting';
      this.conversion = jobWorker(this);
      const reply = await this.conversion.call({ op: 'convert', id: this.id }, {
        onProgress: ({ done, total }) => {
          progress.value = done / total;
        },
      });
      this.conversion.stop();
      this.conversion = null;
      label.hidden = cancel.hidden = true;
      if (!this.section.isConnected) return;
      if (reply.stopped) {
        this.section.dataset.dat = 'cancelled';
        return say(this, 'dat_cancelled');
      }
      if (reply.failure) {
        this.section.dataset.dat = 'failed';
        return say(this, 'dat_failed', { cause: reply.failure });
      }
      const outcome = reply.outcome;
      if (outcome.status !== 'done') {
        this.section.dataset.dat = 'failed';
        if (outcome.status === 'too_large') return say(this, 'dat_too_large', { bytes: outcome.bytes, limit: outcome.limit });
        if (outcome.status === 'not_koru') return say(this, 'not_a_picture');
        return say(this, 'dat_failed', {
          cause: { key: outcome.status, fields: { cause: outcome.cause } },
        });
      }
      blobLink($('.dat-link', this.section), reply.blob, this.datName);
      this.section.dataset.dat = 'ready';
      this.section.dataset.convertMs = reply.milliseconds.toFixed(1);
      this.renderTexts();
    }

    // Every page as a PNG in one ZIP, made by a worker of its own with its
    // progress shown; refused before it starts where it would draw more
    // than the page can, with the command that does it.
    async saveAll() {
      const pixels = this.pages * this.facts.width * this.facts.height;
      if (pixels > ZIP_PIXEL_LIMIT) {
        return say(this, 'zip_over_limit', { pixels, limit: ZIP_PIXEL_LIMIT, command: `torvane-png --output-dir DIR ${this.name}` });
      }
      const button = $('.zip-button', this.section);
      const progress = $('.zip-progress', this.section);
      const controls = [$('.zip-progress-label', this.section), $('.zip-cancel', this.section)];
      button.hidden = true;
      progress.value = 0;
      for (const control of controls) control.hidden = false;
      this.section.dataset.zip = 'saving';
      const names = Array.from({ length: this.pages }, (_, index) => this.pageName(index + 1));
      this.zipping = jobWorker(this);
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
      if (!this.section.isConnected) return;
      if (reply.stopped) {
        this.section.dataset.zip = 'cancelled';
        return;
      }
      if (reply.failure) {
        this.section.dataset.zip = 'failed';
        const fields = { ...reply.failure.fields, command: `torvane-png --output-dir DIR ${this.name}` };
        return say(this, reply.failure.key, fields);
      }
      if (reply.missing.length > 0) {
        const shown = reply.missing.slice(0, 10).map((missing) => missing.page);
        say(this, 'zip_pages_missing', {
          count: reply.missing.length,
          pages: shown.map(number).join(', ') + (reply.missing.length > shown.length ? ', …' : ''),
          cause: { key: ['page_past_end', 'read_failed'].includes(reply.missing[0].status) ? reply.missing[0].status : 'no_memory',
            fields: { page: reply.missing[0].page, cause: reply.missing[0].cause } },
        });
      }
      this.section.dataset.zip = 'ready';
      const link = $('.zip-link', this.section);
      blobLink(link, reply.blob, torvaneNames.zipName(this.name));
      this.renderTexts();
      link.click();
    }

    clearPages() {
      for (const entry of this.drawn.values()) if (entry.element) releaseBands(entry.element);
      this.drawn.clear();
      forgetKept(this);
      $('.canvas-frame', this.section).replaceChildren();
      $('.viewer', this.section).hidden = true;
      delete this.section.dataset.firstPageMs;
    }

    close() {
      this.conversion?.stop();
      this.zipping?.stop();
      this.pngJob?.stop();
      sight.unobserve(this.section);
      this.clearPages();
      for (const link of this.section.querySelectorAll('a[href]')) URL.revokeObjectURL(link.href);
      drawing.remove(this.id);
      this.section.remove();
      forget(this);
      views.splice(views.indexOf(this), 1);
      if (activeView === this) activeView = null;
    }
  }

  // ---- Zoom ---------------------------------------------------------------

  // Fit: as large as the window's width and most of its height allow.
  // Otherwise exactly `zoom` screen pixels a picture pixel. A page's bands
  // take its width, and their height follows.
  function fitPage(element) {
    const pageWidth = Number(element.dataset.width);
    const pageHeight = Number(element.dataset.height);
    let scale = Number(zoom);
    if (zoom === 'fit') {
      // The frame is as wide as its page; the viewer around it is as wide as the page allows.
      const viewer = element.closest('.viewer');
      const width = (viewer ? viewer.clientWidth : window.innerWidth) - 2;
      scale = Math.min(width / pageWidth, (window.innerHeight * 0.8) / pageHeight);
    }
    element.style.width = `${pageWidth * scale}px`;
    element.style.height = `${pageHeight * scale}px`;
  }

  // Shows a page's bands a few at a time, a frame for each few: the frame
  // that shows a canvas hands its pixels to the compositor, which for a
  // whole large page at once holds up the page's thread for a long moment.
  const REVEALED_PIXELS_A_FRAME = 4 << 20;
  function revealBands(element) {
    const bands = [...element.querySelectorAll('canvas')];
    for (const band of bands) band.hidden = true;
    element.hidden = false;
    const reveal = {};
    element.reveal = reveal;
    let next = 0;
    const step = () => {
      if (element.reveal !== reveal || element.hidden || !element.isConnected) return;
      for (let pixels = 0; next < bands.length && pixels < REVEALED_PIXELS_A_FRAME; ++next) {
        bands[next].hidden = false;
        pixels += bands[next].width * bands[next].height;
      }
      if (next < bands.length) requestAnimationFrame(step);
    };
    step();
  }

  function fitAll() {
    for (const element of document.querySelectorAll('.canvas-frame .page:not([hidden])')) fitPage(element);
  }

  // Gives back the pixels of a drawn page's bands, and keeps their
  // canvases for the next pages' bands: a canvas let go keeps its bitmap
  // until the canvas itself is collected, which may be long after, while
  // one given a new bitmap lets the old one go at once.
  const POOLED_BANDS = 128;
  const bandPool = [];
  function releaseBands(element) {
    for (const band of element.querySelectorAll('canvas')) {
      // A canvas given no bitmap is given a blank one of its size: made
      // small first, that costs nothing.
      band.width = band.height = 1;
      band.getContext('bitmaprenderer').transferFromImageBitmap(null);
      band.remove();
      if (bandPool.length < POOLED_BANDS) bandPool.push(band);
      else band.width = band.height = 0;
    }
  }

  // ---- Opening ------------------------------------------------------------

  // Opens the files one after another, in the order given. Each .DAT sees
  // every file open by then, those dropped with it included, for the KORU
  // picture beside it.
  async function openFiles(fileList, openedAt = performance.now()) {
    const added = [...fileList].map((file) => new PictureView(file, openedAt));
    views.push(...added);
    if (!activeView && added.length) activeView = added[0];
    const openNames = views.map((view) => view.name);
    for (const view of added) await view.open(openNames);
  }

  $('#files').addEventListener('change', (event) => {
    const openedAt = performance.now();
    openFiles(event.target.files, openedAt).finally(() => {
      event.target.value = '';
    });
  });

  const overlay = $('#drop-overlay');
  let dragDepth = 0;
  const carriesFiles = (event) => [...(event.dataTransfer?.types || [])].includes('Files');
  window.addEventListener('dragenter', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    dragDepth += 1;
    overlay.hidden = false;
  });
  window.addEventListener('dragover', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  });
  window.addEventListener('dragleave', () => {
    dragDepth = Math.max(0, dragDepth - 1);
    if (dragDepth === 0) overlay.hidden = true;
  });
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    dragDepth = 0;
    overlay.hidden = true;
    if (event.dataTransfer?.files.length) openFiles(event.dataTransfer.files, performance.now());
  });

  // ---- Keys and controls --------------------------------------------------

  document.addEventListener('keydown', (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    if (event.target.closest?.('input, select, textarea')) return;
    const view = activeView && activeView.section.isConnected ? activeView : views[0];
    if (!view || !view.pages) return;
    const moves = { ArrowLeft: -1, ArrowUp: -1, PageUp: -1, ArrowRight: 1, ArrowDown: 1, PageDown: 1 };
    let page = null;
    if (event.key in moves) page = view.page + moves[event.key];
    if (event.key === 'Home') page = 1;
    if (event.key === 'End') page = view.pages;
    if (page === null) return;
    event.preventDefault();
    view.show(Math.min(Math.max(page, 1), view.pages));
  });

  $('#zoom').addEventListener('change', (event) => {
    zoom = event.target.value;
    fitAll();
  });
  window.addEventListener('resize', () => {
    if (zoom === 'fit') fitAll();
  });

  $('#language').addEventListener('change', (event) => {
    try {
      localStorage.setItem('torvane-language', event.target.value);
    } catch {
      // not kept: the next visit follows the browser again
    }
    setLanguage(event.target.value);
  });

  setLanguage(language);
})();
