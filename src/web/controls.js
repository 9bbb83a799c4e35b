// The page's own controls, over all the cards: opening files (the picker,
// and a drop anywhere), the keys that page through the picture in hand,
// the zoom, the language, and saving every .DAT made at once. Its list of
// cards, `pictures`, is what each card asks about the others.
'use strict';
/* global torvaneI18n, torvaneWorkers, torvanePages, torvaneNames, torvaneDownloads, torvaneSample, MessageList,
   PictureView */
/* exported torvaneControls */

const torvaneControls = (() => {
  const $ = (selector) => document.querySelector(selector);
  const views = [];        // the open cards, in the order opened
  let inHand = null;       // the card last opened, clicked or focused
  const pageMessages = new MessageList($('#messages'));

  const pictures = {
    named: (name, except) => views.find((view) => view !== except && view.name === name) || null,
    activate(view) {
      inHand = view;
    },
    changed: () => renderSaveDats(),
    closed(view) {
      views.splice(views.indexOf(view), 1);
      if (inHand === view) inHand = null;
      renderSaveDats();
    },
  };

  // Opens the files one after another, in the order given. Each .DAT sees
  // every file open by then, those dropped with it included, for the KORU
  // picture beside it. The one opened last takes the keys, and the focus,
  // which brings its card, and what it says, into sight.
  async function openFiles(fileList, openedAt = performance.now()) {
    const added = [...fileList].map((file) => new PictureView(file, { openedAt, pictures }));
    if (added.length === 0) return;
    views.push(...added);
    inHand = added.at(-1);
    inHand.section.focus();
    const openNames = views.map((view) => view.name);
    for (const view of added) await view.open(openNames);
  }

  $('#files').addEventListener('change', (changed) => {
    const openedAt = performance.now();
    openFiles(changed.target.files, openedAt).finally(() => {
      changed.target.value = '';
    });
  });

  const overlay = $('#drop-overlay');
  let dragDepth = 0;
  const carriesFiles = (dragged) => [...(dragged.dataTransfer?.types || [])].includes('Files');
  window.addEventListener('dragenter', (dragged) => {
    if (!carriesFiles(dragged)) return;
    dragged.preventDefault();
    dragDepth += 1;
    overlay.hidden = false;
  });
  window.addEventListener('dragover', (dragged) => {
    if (!carriesFiles(dragged)) return;
    dragged.preventDefault();
    dragged.dataTransfer.dropEffect = 'copy';
  });
  window.addEventListener('dragleave', () => {
    dragDepth = Math.max(0, dragDepth - 1);
    if (dragDepth === 0) overlay.hidden = true;
  });
  window.addEventListener('drop', (dropped) => {
    dropped.preventDefault();
    dragDepth = 0;
    overlay.hidden = true;
    if (dropped.dataTransfer?.files.length) openFiles(dropped.dataTransfer.files, performance.now());
  });

  $('#open-sample').addEventListener('click', async () => openFiles([await torvaneSample()], performance.now()));

  // The keys page through the card in hand; where that was closed or has
  // no pages, through the card opened last that has.
  document.addEventListener('keydown', (pressed) => {
    if (pressed.altKey || pressed.ctrlKey || pressed.metaKey) return;
    if (pressed.target.closest?.('input, select, textarea')) return;
    const view = [inHand, ...[...views].reverse()].find((candidate) => candidate && candidate.isOpen && candidate.pages);
    if (!view) return;
    const moves = { ArrowLeft: -1, ArrowUp: -1, PageUp: -1, ArrowRight: 1, ArrowDown: 1, PageDown: 1 };
    let page = null;
    if (pressed.key in moves) page = view.page + moves[pressed.key];
    if (pressed.key === 'Home') page = 1;
    if (pressed.key === 'End') page = view.pages;
    if (page === null) return;
    pressed.preventDefault();
    view.show(Math.min(Math.max(page, 1), view.pages));
  });

  $('#zoom').addEventListener('change', (changed) => torvanePages.setZoom(changed.target.value));
  window.addEventListener('resize', () => torvanePages.resized());

  // Every .DAT made, in one press: the one itself, or several in a ZIP,
  // made by a worker of its own, each under a name of its own.
  const saveDats = $('#save-dats');
  let savingDats = null;  // the worker making their ZIP
  const readyDats = () => views.filter((view) => view.state.dat === 'ready');

  function renderSaveDats() {
    const ready = readyDats();
    saveDats.hidden = ready.length === 0;
    saveDats.disabled = savingDats !== null;
    // The one .DAT is saved under the name its card's link has.
    saveDats.textContent = ready.length === 1
      ? torvaneI18n.t('save_dat', { name: ready[0].datName })
      : torvaneI18n.t('save_dats', { count: ready.length });
  }

  saveDats.addEventListener('click', async () => {
    const ready = readyDats();
    const link = $('#save-dats-link');
    pageMessages.clear();
    if (ready.length === 0 || savingDats) return;
    if (ready.length === 1) return torvaneDownloads.save(link, ready[0].dat, ready[0].datName);
    const names = torvaneNames.distinct(ready.map((view) => view.datName));
    savingDats = torvaneWorkers.job();
    renderSaveDats();
    const reply = await savingDats.call({
      op: 'zipFiles', entries: ready.map((view, index) => ({ name: names[index], blob: view.dat })),
    });
    savingDats.stop();
    savingDats = null;
    renderSaveDats();
    if (reply.stopped) return;
    if (reply.failure) return pageMessages.say(reply.failure.key, reply.failure.fields);
    torvaneDownloads.save(link, reply.blob, torvaneNames.DATS_ZIP_NAME);
  });

  const languageChoice = $('#language');
  languageChoice.addEventListener('change', () => torvaneI18n.setLanguage(languageChoice.value, { keep: true }));
  torvaneI18n.onChange((chosen) => {
    languageChoice.value = chosen;
    for (const view of views) view.renderTexts();
    pageMessages.render();
    renderSaveDats();
  });
  torvaneI18n.setLanguage(torvaneI18n.language);

  // For the files the app is launched with (app.js).
  return { openFiles };
})();
