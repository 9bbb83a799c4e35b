// The page as an installed app (build-web/app/, assemble_app.mjs): its
// service worker, which serves it offline; the files that the operating
// system opens with it, which come through the launch queue and are opened
// as dropped files; and the Install button, shown only where the browser
// offers to install the page. The one-file page names no manifest, so
// there none of this happens.
'use strict';
/* global torvaneControls */

(() => {
  const isApp = document.querySelector('link[rel="manifest"]') !== null;

  if (isApp && 'serviceWorker' in navigator) {
    navigator.serviceWorker.register('service-worker.js').catch(() => {
      // Without it the app still works while online; nothing to tell.
    });
  }

  // Every launch hands its files over at once: each gets a card of its
  // own, in one window (the manifest's launch_handler).
  if ('launchQueue' in window) {
    window.launchQueue.setConsumer(async (launch) => {
      if (!launch.files || launch.files.length === 0) return;
      const openedAt = performance.now();
      const files = await Promise.all(launch.files.map((handle) => handle.getFile()));
      await torvaneControls.openFiles(files, openedAt);
    });
  }

  const install = document.querySelector('#install');
  let offer = null;  // the browser's prompt, kept until the button is pressed
  window.addEventListener('beforeinstallprompt', (offered) => {
    offered.preventDefault();
    offer = offered;
    install.hidden = false;
  });
  install.addEventListener('click', async () => {
    if (!offer) return;
    const prompt = offer;
    offer = null;
    install.hidden = true;
    await prompt.prompt();
  });
  window.addEventListener('appinstalled', () => {
    offer = null;
    install.hidden = true;
  });
})();
