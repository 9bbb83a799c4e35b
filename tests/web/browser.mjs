// Headless Chromium for the page's tests and measurements, through
// puppeteer-core: a fresh profile, nothing in the background, pages in a
// browser context whose every request goes to a local proxy that records
// it and answers none, and downloads kept in a folder. The browser's own
// services (its updater, account and push checks, which differ from one
// Chromium to the next) go to another such proxy, so that what the page's
// proxy sees is the page's: but for the connection some versions open to
// their default search engine for each new tab, before any page is in it,
// which is the browser's, and left out.
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

export const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

const SEARCH_PRECONNECT = /^CONNECT www\.google\.com:443 /;
// Where installed apps are, in the browser's default context, the
// browser's own services share the pages' proxy: its account check and its
// updater, which a page cannot reach (its policy connects nowhere), are
// told apart by their hosts.
const BROWSER_SERVICE = /^(CONNECT (accounts\.google\.com|update\.googleapis\.com|www\.google\.com):443 |POST http:\/\/update\.googleapis\.com\/)/;

// A proxy that records the first line of each request and answers none;
// the lines matching `browsers` are the browser's own, and only counted.
async function requestRecorder(browsers = SEARCH_PRECONNECT) {
  const recorder = { requests: [], browsers: 0 };
  recorder.server = net.createServer((socket) => {
    socket.on('error', () => {});
    socket.once('data', (data) => {
      const line = data.toString('latin1').split('\r\n')[0];
      if (browsers.test(line)) recorder.browsers += 1;
      else recorder.requests.push(line);
      socket.destroy();
    });
  });
  await new Promise((resolve) => recorder.server.listen(0, '127.0.0.1', resolve));
  recorder.url = `http://127.0.0.1:${recorder.server.address().port}`;
  return recorder;
}

// `downloads`: the folder that downloads go to. `apps`: for installed web
// apps, which live in the browser's default context, not in one of their
// own: the browser is driven over a pipe, where alone the DevTools
// protocol's PWA domain is served, `session` sends its commands, and the
// hosts in `reachable` (as host:port) are reached directly, every other
// request going to the recording proxy.
export async function launch({ downloads, apps = false, reachable = [] } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'torvane-chromium-'));
  const browserServices = await requestRecorder();
  const pageRequests = await requestRecorder(apps ? BROWSER_SERVICE : SEARCH_PRECONNECT);
  const args = [
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--no-first-run', '--disable-gpu', `--user-data-dir=${profile}`,
    '--disable-features=NetworkTimeServiceQuerying,PreconnectToSearch',
    `--proxy-server=${(apps ? pageRequests : browserServices).url}`,
    `--proxy-bypass-list=${['<-loopback>', ...reachable].join(';')}`,
  ];
  // Chromium's sandbox refuses to run as root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, pipe: apps, args });
  const context = apps ? browser.defaultBrowserContext() : await browser.createBrowserContext(
    { proxyServer: pageRequests.url, proxyBypassList: ['<-loopback>'] });
  const session = await browser.target().createCDPSession();
  const downloaded = new Map();  // suggested name -> {guid, done: Promise<path>}
  if (downloads) {
    fs.mkdirSync(downloads, { recursive: true });
    await session.send('Browser.setDownloadBehavior', {
      behavior: 'allowAndName', downloadPath: downloads, eventsEnabled: true,
      ...(apps ? {} : { browserContextId: context.id }),
    });
    const waiting = new Map();
    session.on('Browser.downloadWillBegin', ({ guid, suggestedFilename }) => {
      let settle;
      const done = new Promise((resolve, reject) => { settle = { resolve, reject }; });
      waiting.set(guid, settle);
      downloaded.set(suggestedFilename, { guid, done });
    });
    session.on('Browser.downloadProgress', ({ guid, state }) => {
      const settle = waiting.get(guid);
      if (!settle) return;
      if (state === 'completed') settle.resolve(path.join(downloads, guid));
      if (state === 'canceled') settle.reject(new Error('download canceled'));
    });
  }
  return {
    browser,
    session,
    newPage: () => context.newPage(),
    // Resolves with the bytes of the download the page offered as `name`.
    async download(name, timeout = 30000) {
      const start = Date.now();
      while (!downloaded.has(name)) {
        if (Date.now() - start > timeout) throw new Error(`no download of ${name}`);
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      const file = await downloaded.get(name).done;
      downloaded.delete(name);
      return fs.readFileSync(file);
    },
    // The first line of each request that the pages made over the network.
    proxied: () => pageRequests.requests,
    // How many requests of the browser's own services went the pages' way.
    browserServiceRequests: () => pageRequests.browsers,
    async close() {
      await browser.close();
      browserServices.server.close();
      pageRequests.server.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens the page and records every request it makes and every script
// error it meets.
export async function openPage(chromium, file, viewport = { width: 1100, height: 860 }) {
  const page = await chromium.newPage();
  await page.setViewport(viewport);
  const record = { requests: [], errors: [] };
  page.on('request', (request) => record.requests.push(request.url()));
  page.on('pageerror', (error) => record.errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') record.errors.push(message.text());
  });
  await page.goto(`file://${path.resolve(file)}`);
  return { page, record };
}

// Drops `files` on the page as a user would, in one drop.
export async function dropFiles(page, files, point = { x: 200, y: 200 }) {
  const data = { items: [], files: files.map((file) => path.resolve(file)), dragOperationsMask: 1 };
  await page.mouse.dragEnter(point, data);
  await page.mouse.dragOver(point, data);
  await page.mouse.drop(point, data);
}

// The section of picture `name`, once its state is one of `states`. A
// name is matched as it is, whatever characters it holds.
export async function pictureSection(page, name, states = ['shown'], timeout = 60000) {
  await page.waitForFunction(
    (wanted, among) => {
      const section = [...document.querySelectorAll('.picture')].find((found) => found.dataset.name === wanted);
      return section && among.includes(section.dataset.state);
    },
    { timeout }, name, states);
  return page.evaluateHandle(
    (wanted) => [...document.querySelectorAll('.picture')].find((found) => found.dataset.name === wanted), name);
}

// Shows page `number` of the section by its Next button, as a user would.
export async function showPage(section, number) {
  while (Number(await section.evaluate((element) => element.dataset.page)) < number) {
    await (await section.$('.next')).click();
  }
  await section.waitForSelector(`.page[data-page="${number}"]:not([hidden])`);
}

// The messages in the card of `section`, where a picture's messages go.
export async function messageText(section) {
  return section.$eval('.messages', (region) => region.textContent);
}

// Waits for a message matching `pattern` in the card of `section`.
export async function messageIn(tab, section, pattern, timeout = 30000) {
  await tab.waitForFunction((card, source) => new RegExp(source).test(card.querySelector('.messages').textContent),
    { timeout }, section, pattern.source);
  return messageText(section);
}

// Shows the next page of the section and waits for it to be shown; how
// long that took, in milliseconds.
export async function turnTo(section, number, timeout = 120000) {
  const started = Date.now();
  await (await section.$('.next')).click();
  await section.waitForSelector(`.page[data-page="${number}"]:not([hidden])`, { timeout });
  return Date.now() - started;
}

// How many workers for long work the page in `tab` is running.
export const jobsRunning = (tab) => tab.evaluate(() => Number(document.documentElement.dataset.jobs || 0));

// What went wrong over the visits that `records` (openPage's) recorded:
// requests to anywhere but the page's own file and its blob: and data:
// URLs, requests that reached the proxy, and script errors.
export function strays(chromium, records) {
  const outside = records.flatMap((each) => each.requests).filter((url) => !/^(file|blob|data):/.test(url));
  const errors = records.flatMap((each) => each.errors);
  return [
    ...(outside.length ? [`requests: ${outside}`] : []),
    ...(chromium.proxied().length ? [`requests that reached the proxy: ${chromium.proxied().join(', ')}`] : []),
    ...(errors.length ? [`script errors: ${errors}`] : []),
  ];
}

// The resident memory, in bytes, of the browser's renderer processes: the
// pages, their workers and their canvases.
export function rendererMemory(browser) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const parent = Number(/^PPid:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${entry}/status`, 'utf8'))[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  let total = 0;
  const pending = [browser.process().pid];
  while (pending.length) {
    const pid = pending.pop();
    pending.push(...(children.get(pid) || []));
    try {
      if (!fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) continue;
      total += Number(/^VmRSS:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) * 1024;
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

// Starts recording how long the page's own thread is busy at a stretch;
// longestTask() then gives the longest in milliseconds since.
export async function watchLongTasks(page) {
  await page.evaluate(() => {
    window.longestTask = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.longestTask = Math.max(window.longestTask, entry.duration);
    }).observe({ type: 'longtask' });
  });
}

export const longestTask = (page) => page.evaluate(() => window.longestTask);

// The RGBA pixels of page `number` in `section`, from the canvases of its
// bands.
export async function canvasPixels(section, number) {
  const found = await section.$eval(`.page[data-page="${number}"]`, (page) => {
    const width = Number(page.dataset.width);
    const height = Number(page.dataset.height);
    const whole = document.createElement('canvas');
    whole.width = width;
    whole.height = height;
    const context = whole.getContext('2d');
    for (const band of page.querySelectorAll('canvas')) context.drawImage(band, 0, Number(band.dataset.y));
    const data = context.getImageData(0, 0, width, height).data;
    let binary = '';
    for (let i = 0; i < data.length; i += 0x8000) binary += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return { width, height, base64: btoa(binary) };
  });
  return { width: found.width, height: found.height, rgba: Buffer.from(found.base64, 'base64') };
}
