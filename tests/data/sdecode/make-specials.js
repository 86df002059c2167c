// Regenerates specials.dvi from specials.tex with the WebAssembly TeX engine of tests/node:
//   (cd tests/node && npm ci) && node tests/data/sdecode/make-specials.js
const path = require('path');
const fs = require('fs');
const { load, tex } = require(path.join(__dirname, '../../node/node_modules/node-tikzjax/dist/bootstrap.js'));
(async () => {
  await load();
  const src = fs.readFileSync(path.join(__dirname, 'specials.tex'), 'utf8');
  fs.writeFileSync(path.join(__dirname, 'specials.dvi'), await tex(src));
})();
