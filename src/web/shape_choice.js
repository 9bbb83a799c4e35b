// The choice of a .DAT's shape, where several fit its bytes and no KORU
// picture beside it settles which: the card's form lists each, pages ×
// rows × bytes a row with the pixels they make, and hands the one chosen
// to the card, which opens the picture again in it.
'use strict';
/* global torvaneI18n */
/* exported ShapeChoice */

class ShapeChoice {
  // `form` is the card's; `choose` is called with the shape chosen,
  // [pages, rows, row bytes].
  constructor(form, choose) {
    this.form = form;
    form.addEventListener('submit', (submitted) => {
      submitted.preventDefault();
      const chosen = form.querySelector('input[name="shape"]:checked');
      if (chosen) choose(JSON.parse(chosen.value));
    });
  }

  // Lists `candidates`, the first chosen.
  offer(candidates) {
    this.form.querySelector('.shapes').replaceChildren(...candidates.map((shape, index) => {
      const label = document.createElement('label');
      const input = document.createElement('input');
      input.type = 'radio';
      input.name = 'shape';
      input.value = JSON.stringify(shape);
      input.checked = index === 0;
      label.append(input, document.createElement('span'));
      return label;
    }));
    this.form.hidden = false;
  }

  hide() {
    this.form.hidden = true;
  }

  renderTexts() {
    for (const label of this.form.querySelectorAll('.shapes label')) {
      const [pages, rows, rowBytes] = JSON.parse(label.querySelector('input').value);
      label.querySelector('span').textContent = ' ' + torvaneI18n.t('shape_option', { pages, rows, row_bytes: rowBytes });
    }
  }
}
