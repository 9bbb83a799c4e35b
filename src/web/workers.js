// The page's side of worker.js: requests, and the replies that settle
// them. One worker draws the pages of every picture, one page at a time;
// each conversion, PNG and ZIP has a worker of its own, started for it and
// ended with it, so that long work never holds up a page being drawn, and
// stopping it is ending its worker.
'use strict';
/* exported torvaneWorkers */

const torvaneWorkers = (() => {
  const workerSource = document.querySelector('#worker-source').textContent;

  // How many workers for long work are running, for whoever watches the
  // page (its tests among them).
  let runningJobs = 0;
  function countJobs(change) {
    runningJobs += change;
    document.documentElement.dataset.jobs = runningJobs;
  }

  // One worker and its pending calls. A worker that dies fails what it
  // had in hand and is started again for what comes next, unless it was
  // started for one piece of long work (`job`): that one is stopped.
  class CoreWorker {
    constructor({ job = false, name = 'drawing' } = {}) {
      this.job = job;
      this.name = name;
      this.calls = new Map();
      this.nextCall = 1;
      this.files = new Map();
      this.start();
      if (job) countJobs(+1);
    }

    start() {
      const url = URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));
      this.worker = new Worker(url, { name: this.name });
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
      this.worker.onerror = (error) => {
        error.preventDefault();
        const cause = error.message || 'error';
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

  return {
    drawing: new CoreWorker(),
    // A worker for one piece of long work, with `files` ([id, File] pairs)
    // to read; its caller stops it when the work is done. A conversion's
    // worker is named so, and starts its file's readers as it starts
    // (slices.js).
    job(files = [], { converts = false } = {}) {
      const job = new CoreWorker({ job: true, name: converts ? 'conversion' : 'job' });
      for (const [id, file] of files) job.add(id, file);
      return job;
    },
  };
})();
