// The page: opening files (picker and drop), one section per picture with
// its facts, its pages on canvases, the .DAT download and the PNG saves,
// the messages, the two languages and the zoom. All decoding and
// converting is the worker's (worker.js); this thread only shows results,
// so it stays responsive whatever a file holds.
'use strict';

(() => {
  const texts = self.torvaneTexts;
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
    if (typeof entry === 'function') return entry(fields);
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
  // had in hand and is started again for what comes next.
  class CoreWorker {
    constructor() {
      this.calls = new Map();
      this.nextCall = 1;
      this.files = new Map();
      this.start();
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
        this.calls.delete(data.call);
        pending.resolve(data);
      };
      this.worker.onerror = (event) => {
        event.preventDefault();
        const cause = event.message || 'error';
        for (const pending of this.calls.values()) pending.resolve({ failure: { key: 'worker_stopped', fields: { cause } } });
        this.calls.clear();
        this.worker.terminate();
        this.start();
        for (const [id, file] of this.files) this.worker.postMessage({ op: 'add', id, file });
      };
    }

    add(id, file) {
      this.files.set(id, file);
      this.worker.postMessage({ op: 'add', id, file });
    }

    remove(id) {
      this.files.delete(id);
      this.worker.postMessage({ op: 'remove', id });
    }

    // Resolves with the reply; a failure is a reply with `failure` set.
    call(message, onProgress) {
      const call = this.nextCall++;
      return new Promise((resolve) => {
        this.calls.set(call, { resolve, onProgress });
        this.worker.postMessage({ ...message, call });
      });
    }
  }

  // Drawing and converting each have a worker, so that a long conversion
  // never holds up a page being drawn.
  const drawing = new CoreWorker();
  const converting = new CoreWorker();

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
      this.canvases = new Map();  // page -> canvas, or a note where none can be drawn
      this.pngLinks = new Map();  // page -> blob URL of its PNG
      this.datName = null;
      this.section = $('#picture-template').content.firstElementChild.cloneNode(true);
      this.section.dataset.name = this.name;
      $('.picture-name', this.section).textContent = this.name;
      applyTexts(this.section);
      $('.close', this.section).addEventListener('click', () => this.close());
      $('.previous', this.section).addEventListener('click', () => this.show(this.page - 1));
      $('.next', this.section).addEventListener('click', () => this.show(this.page + 1));
      $('.zip-button', this.section).addEventListener('click', () => this.saveAll());
      $('.shape-choice', this.section).addEventListener('submit', (event) => {
        event.preventDefault();
        const chosen = $('input[name="shape"]:checked', this.section);
        if (chosen) this.chooseShape(JSON.parse(chosen.value));
      });
      this.section.addEventListener('focusin', () => {
        activeView = this;
      });
      this.section.addEventListener('pointerdown', () => {
        activeView = this;
      });
      $('#pictures').append(this.section);
      drawing.add(this.id, file);
      converting.add(this.id, file);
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
      this.datName = names.dat;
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
        $('.png-link', this.section).textContent = t('save_png', { page: this.page });
      }
      const datLink = $('.dat-link', this.section);
      if (this.datName) datLink.textContent = t('download_dat', { name: this.datName });
      const zipLink = $('.zip-link', this.section);
      if (zipLink.download) zipLink.textContent = t('download_zip', { name: zipLink.download });
      const note = this.canvases.get(this.page);
      $('.page-note', this.section).textContent = note && note.note ? t(note.note.key, note.note.fields) : '';
    }

    // "NAME-N.png", N with as many digits as the page count has, as
    // torvane-png names its pages.
    pageName(page) {
      return `${this.name}-${String(page).padStart(String(this.pages).length, '0')}.png`;
    }

    // Shows page `page`, drawing it first where it has not been drawn.
    async show(page) {
      if (!this.facts || page < 1 || page > this.pages) return;
      this.page = page;
      this.section.dataset.page = page;
      $('.previous', this.section).disabled = page <= 1;
      $('.next', this.section).disabled = page >= this.pages;
      for (const [number, entry] of this.canvases) if (entry.canvas) entry.canvas.hidden = number !== page;
      const pngLink = $('.png-link', this.section);
      pngLink.hidden = true;
      this.renderTexts();
      if (!this.canvases.has(page)) await this.draw(page);
      if (this.page !== page) return;
      const entry = this.canvases.get(page);
      if (entry && entry.canvas) {
        entry.canvas.hidden = false;
        fitCanvas(entry.canvas);
        const url = this.pngLinks.get(page);
        if (url) {
          pngLink.href = url;
          pngLink.download = this.pageName(page);
          pngLink.hidden = false;
        }
      }
      this.renderTexts();
    }

    async draw(page) {
      const reply = await drawing.call({ op: 'draw', ...this.request(), page });
      if (!this.section.isConnected || this.canvases.has(page)) return;
      if (reply.failure) {
        this.canvases.set(page, { note: reply.failure });
        this.fail(reply.failure.key, reply.failure.fields);
        return;
      }
      if (reply.status !== 'done') {
        // The library's status, whose text tells why.
        const note = { key: reply.status, fields: { page, width: this.facts.width, height: this.facts.height,
          limit: this.facts.pixel_budget, cause: reply.cause } };
        this.canvases.set(page, { note });
        say(this, note.key, note.fields);
        return;
      }
      const canvas = document.createElement('canvas');
      canvas.width = reply.width;
      canvas.height = reply.height;
      const context = canvas.getContext('2d');
      try {
        if (!context || canvas.width !== reply.width || canvas.height !== reply.height) throw new Error('canvas');
        context.putImageData(new ImageData(new Uint8ClampedArray(reply.pixels), reply.width, reply.height), 0, 0);
      } catch {
        const note = { key: 'too_large_to_show', fields: { page, width: reply.width, height: reply.height } };
        this.canvases.set(page, { note });
        say(this, note.key, note.fields);
        return;
      }
      canvas.dataset.page = page;
      canvas.setAttribute('role', 'img');
      canvas.setAttribute('aria-label', `${this.name} ${t('page_label', { page, pages: this.pages })}`);
      canvas.hidden = page !== this.page;
      $('.canvas-frame', this.section).append(canvas);
      this.canvases.set(page, { canvas });
      if (!this.section.dataset.firstPageMs) {
        this.section.dataset.firstPageMs = (performance.now() - this.openedAt).toFixed(1);
        this.section.dataset.state = 'shown';
      }
      canvas.toBlob((png) => {
        if (!png || !this.section.isConnected) return;
        this.pngLinks.set(page, URL.createObjectURL(png));
        if (this.page === page) this.show(page);
      }, 'image/png');
    }

    async convert() {
      const conversion = $('.conversion', this.section);
      const label = $('.dat-progress-label', this.section);
      const progress = $('.dat-progress', this.section);
      conversion.hidden = false;
      label.hidden = false;
      this.section.dataset.dat = 'converting';
      const reply = await converting.call({ op: 'convert', id: this.id }, ({ done, total }) => {
        progress.value = done / total;
      });
      label.hidden = true;
      if (!this.section.isConnected) return;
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

    async saveAll() {
      const button = $('.zip-button', this.section);
      button.disabled = true;
      button.textContent = t('saving_all');
      const name = `${this.name}-pages.zip`;
      const names = Array.from({ length: this.pages }, (_, index) => this.pageName(index + 1));
      const reply = await drawing.call({ op: 'zip', ...this.request(), names });
      button.disabled = false;
      button.textContent = t('save_all');
      if (reply.failure) return say(this, reply.failure.key, reply.failure.fields);
      const link = $('.zip-link', this.section);
      blobLink(link, reply.blob, name);
      this.renderTexts();
      link.click();
    }

    clearPages() {
      for (const url of this.pngLinks.values()) URL.revokeObjectURL(url);
      this.pngLinks.clear();
      this.canvases.clear();
      $('.canvas-frame', this.section).replaceChildren();
      $('.viewer', this.section).hidden = true;
      delete this.section.dataset.firstPageMs;
    }

    close() {
      this.clearPages();
      for (const link of this.section.querySelectorAll('a[href]')) URL.revokeObjectURL(link.href);
      drawing.remove(this.id);
      converting.remove(this.id);
      this.section.remove();
      forget(this);
      views.splice(views.indexOf(this), 1);
      if (activeView === this) activeView = null;
    }
  }

  // ---- Zoom ---------------------------------------------------------------

  // Fit: as large as the window's width and most of its height allow.
  // Otherwise exactly `zoom` screen pixels a picture pixel.
  function fitCanvas(canvas) {
    let scale = Number(zoom);
    if (zoom === 'fit') {
      // The frame is as wide as its canvas; the viewer around it is as wide as the page allows.
      const viewer = canvas.closest('.viewer');
      const width = (viewer ? viewer.clientWidth : window.innerWidth) - 2;
      scale = Math.min(width / canvas.width, (window.innerHeight * 0.8) / canvas.height);
    }
    canvas.style.width = `${canvas.width * scale}px`;
    canvas.style.height = `${canvas.height * scale}px`;
  }

  function fitAll() {
    for (const canvas of document.querySelectorAll('.canvas-frame canvas:not([hidden])')) fitCanvas(canvas);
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
