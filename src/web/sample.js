// The sample picture that the empty page offers, so that a newcomer sees
// what the page does before having a KORU file at hand: the bundled
// examples/BARS4.KRU, which assemble.mjs puts in the page deflated, as
// base64, in the block #sample-picture.
'use strict';
/* exported torvaneSample */

const torvaneSample = async () => {
  const block = document.querySelector('#sample-picture');
  const deflated = Uint8Array.from(atob(block.textContent.trim()), (character) => character.charCodeAt(0));
  const inflated = new Blob([deflated]).stream().pipeThrough(new DecompressionStream('deflate'));
  return new File([await new Response(inflated).blob()], block.dataset.name);
};
