#!/usr/bin/env node
// Writes accents.dvi from accents.tex: one page typeset by a real TeX engine (node-tikzjax's WebAssembly build
// of TeX with its preloaded LaTeX format) in Computer Modern, with ligatures, accents that
// TeX builds with \accent (over lower-case letters, raised over capitals, the cedilla below),
// dotless i and j under accents, slashed letters made by overlaying a stroke, quotes, dashes,
// italic and typewriter text, a superscript and a hyphenated line end. Run once from the
// project's root after `npm ci` in tests/node:
//     node tests/data/text/make-tex-text.js
'use strict';
const fs = require('fs');
const path = require('path');
const boot = require(path.join(__dirname, '../../node/node_modules/node-tikzjax/dist/bootstrap.js'));

const src = fs.readFileSync(path.join(__dirname, 'accents.tex'), 'utf8');
(async () => {
	await boot.load();
	const dvi = await boot.tex(src, { showConsole: !!process.env.SHOW });
	fs.writeFileSync(path.join(__dirname, 'accents.dvi'), dvi);
	console.log(`accents.dvi: ${dvi.length} bytes`);
})();
