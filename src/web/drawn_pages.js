// The drawn pages of every picture: each a set of canvases, one for each
// band of rows that the drawing worker handed over; the budget that keeps
// them for the whole page; and their size on screen, by the zoom.
'use strict';
/* exported torvanePages */

const torvanePages = (() => {
  // Drawn pages are kept for the whole page within one budget: the page
  // each picture shows and the few seen last, up to one and a half of the
  // largest pages in pixels, so that of the largest only the one shown is
  // kept, and of a real picture's pages several. A page pushed out gives its
  // pixels back (its view's releasePage) and is drawn again when it is
  // shown again.
  const KEPT_HIDDEN_PAGES = 4;
  const KEPT_PIXELS = 96 * 1024 * 1024;
  const keptPages = [];  // {view, page, pixels}, the one seen last at the end

  function keep(view, page, pixels) {
    forget(view, page);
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
  function touch(view, page) {
    const index = keptPages.findIndex((kept) => kept.view === view && kept.page === page);
    if (index >= 0) keptPages.push(...keptPages.splice(index, 1));
  }

  // Forgets the view's page `page`, or all its pages.
  function forget(view, page = null) {
    for (let index = keptPages.length - 1; index >= 0; --index) {
      const kept = keptPages[index];
      if (kept.view === view && (page === null || kept.page === page)) keptPages.splice(index, 1);
    }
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

  // A canvas for a band, from those given back where there is one.
  const bandCanvas = () => bandPool.pop() || document.createElement('canvas');

  // A page `width` pixels wide, made of the bands of rows that the drawing
  // worker hands over (addBand): a canvas each, given the band's
  // ImageBitmap. `fits` turns false where the browser could not make a
  // canvas of that size.
  function bandedPage(width) {
    const element = document.createElement('div');
    element.className = 'page';
    const banded = {
      element,
      fits: true,
      addBand({ y, rows, bitmap }) {
        const band = bandCanvas();
        band.width = width;
        band.height = rows;
        const context = band.getContext('bitmaprenderer');
        if (!context || band.width !== width || band.height !== rows) {
          banded.fits = false;
          bitmap.close();
          return;
        }
        context.transferFromImageBitmap(bitmap);
        band.dataset.y = y;
        element.append(band);
      },
    };
    return banded;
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

  let zoom = 'fit';

  // Fit leaves this many pixels of the window free below its card, and
  // gives a page at least this share of the window's height, however much
  // of its card lies above it.
  const FIT_MARGIN = 16;
  const FIT_LEAST_SHARE = 0.4;

  // Fit: the whole page in the window, with its card around it: as wide as
  // the card allows, and as high as the window less what of the card lies
  // above the page (its name, facts, messages and buttons) and below it.
  // Otherwise exactly `zoom` screen pixels a picture pixel. A page's bands
  // take its width, and their height follows.
  function fit(element) {
    const pageWidth = Number(element.dataset.width);
    const pageHeight = Number(element.dataset.height);
    let scale = Number(zoom);
    if (zoom === 'fit') {
      // The frame is as wide as its page; the viewer around it is as wide as the page allows.
      const viewer = element.closest('.viewer');
      const width = (viewer ? viewer.clientWidth : window.innerWidth) - 2;
      let height = window.innerHeight - FIT_MARGIN;
      const card = element.closest('.picture');
      if (card && element.parentElement) {
        const cardBox = card.getBoundingClientRect();
        const frameBox = element.parentElement.getBoundingClientRect();
        // The frame's borders, 1 pixel each, too.
        height -= (frameBox.top - cardBox.top) + (cardBox.bottom - frameBox.bottom) + 2;
      }
      height = Math.max(height, window.innerHeight * FIT_LEAST_SHARE);
      scale = Math.max(0, Math.min(width / pageWidth, height / pageHeight));
    }
    element.style.width = `${pageWidth * scale}px`;
    element.style.height = `${pageHeight * scale}px`;
  }

  function fitAll() {
    for (const element of document.querySelectorAll('.canvas-frame .page:not([hidden])')) fit(element);
  }

  return {
    keep,
    touch,
    forget,
    releaseBands,
    bandedPage,
    revealBands,
    fit,
    fitAll,
    setZoom(chosen) {
      zoom = chosen;
      fitAll();
    },
    // The window's size changed: a page fitted to it is fitted again.
    resized() {
      if (zoom === 'fit') fitAll();
    },
  };
})();
