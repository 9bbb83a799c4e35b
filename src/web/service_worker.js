// The installed app's service worker: it keeps every file of one version
// of the app in a cache of that version's name, and serves the app from it,
// so that the app opens with no network at all. assemble_app.mjs fills in
// the version and the files, each with its SHA-256, so that any change to
// a file makes a new worker.
//
// A new version is fetched whole, each file checked against its hash, into
// a cache of its own while the old one still serves; it takes over only
// once no window of the old one is open, and then removes the old cache. A
// host caught half-way through an update, or a stale HTTP cache, fails the
// hash check: the old version goes on serving and the browser tries again
// later, so that no window ever mixes old files with new.
'use strict';

const APP_VERSION = '@APP_VERSION@';
// [file, integrity] for each file, relative to the worker's folder; the
// first is the page, served for the folder itself too.
const APP_FILES = JSON.parse('@APP_FILES@');
const CACHE_PREFIX = 'torvane-app-';
const CACHE_NAME = CACHE_PREFIX + APP_VERSION;

self.addEventListener('install', (installing) => {
  installing.waitUntil((async () => {
    const cache = await caches.open(CACHE_NAME);
    try {
      await Promise.all(APP_FILES.map(async ([file, integrity]) => {
        const response = await fetch(new Request(file, { cache: 'no-cache', integrity }));
        if (!response.ok) throw new Error(`${file}: HTTP ${response.status}`);
        await cache.put(new URL(file, self.registration.scope).href, response);
      }));
    } catch (error) {
      // Never a version in part.
      await caches.delete(CACHE_NAME);
      throw error;
    }
  })());
});

self.addEventListener('activate', (activating) => {
  activating.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith(CACHE_PREFIX) && name !== CACHE_NAME) await caches.delete(name);
    }
  })());
});

self.addEventListener('fetch', (fetching) => {
  const url = new URL(fetching.request.url);
  const scope = new URL(self.registration.scope);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return;
  const file = url.pathname === scope.pathname ? APP_FILES[0][0] : url.pathname.slice(scope.pathname.length);
  fetching.respondWith((async () => {
    const cache = await caches.open(CACHE_NAME);
    const kept = await cache.match(new URL(file, scope).href);
    return kept || fetch(fetching.request);
  })());
});
