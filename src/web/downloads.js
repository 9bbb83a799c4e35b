// Files the page made, handed to the browser to save: through a link the
// user clicks, or at once, for a button that made the file.
'use strict';
/* exported torvaneDownloads */

const torvaneDownloads = {
  // Points `link` at `blob`, saved as `name`, in place of what it pointed at.
  offer(link, blob, name) {
    if (link.href) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(blob);
    link.download = name;
  },

  // Saves `blob` as `name` now, through the hidden `link`.
  save(link, blob, name) {
    torvaneDownloads.offer(link, blob, name);
    link.hidden = true;
    link.click();
  },
};
