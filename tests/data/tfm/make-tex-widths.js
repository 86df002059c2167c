#!/usr/bin/env node
// Writes tex-widths.txt: the width in scaled points that TeX itself gives an \hbox holding one
// character, for every code 0..255 of each TFM in this directory at several sizes. Also makes
// negcmr10.tfm (cmr10.tfm with the odd-numbered width table entries negated) first.
//
// Run once from the project's root after `npm ci` in tests/node:
//     node tests/data/tfm/make-tex-widths.js
// The TeX engine is node-tikzjax's WebAssembly build of TeX. Each TFM is handed to it under a
// fresh name (an x in front) through its in-memory file system, so that TeX reads exactly
// these bytes and not a font preloaded in its format. None of these fonts has a boundary-char
// ligature program, so a one-character box is exactly that character's width.
'use strict';
const fs = require('fs');
const path = require('path');

const here = __dirname;
const tikz = path.join(here, '../../node/node_modules/node-tikzjax/dist');
const boot = require(path.join(tikz, 'bootstrap.js'));
const lib = require(path.join(tikz, 'library.js'));

// Sizes as TeX is given them ("at" accepts up to 2048pt exclusive). The ones of 2^23 sp and more
// that are not multiples of a power of two are where TeX's halving drops low bits.
const sizes = ['5pt', '10pt', '17.28pt', '100pt', '1000001sp', '8388608sp', '8388609sp',
               '9830401sp', '12345679sp', '67108863sp', '134217727sp'];
const fonts = ['cmr10', 'cmmi10', 'ec-lmr10', 'negcmr10'];

function makeNegative() {
	const b = Buffer.from(fs.readFileSync(path.join(here, 'cmr10.tfm')));
	const lh = b.readInt16BE(2), bc = b.readInt16BE(4), ec = b.readInt16BE(6), nw = b.readInt16BE(8);
	const widths = 4 * (6 + lh + ec - bc + 1);
	for (let i = 1; i < nw; i += 2)
		b.writeInt32BE(-b.readInt32BE(widths + 4 * i), widths + 4 * i);
	fs.writeFileSync(path.join(here, 'negcmr10.tfm'), b);
}

// One TeX run per font and size: the engine's font memory holds only a few copies of a big TFM.
async function widthsOf(font, size) {
	lib.writeFileSync('x' + font + '.tfm', new Uint8Array(fs.readFileSync(path.join(here, font + '.tfm'))));
	const src = `\\newcount\\c \\font\\tw=x${font} at ${size}\n` +
	            '\\def\\w{}\\c=0 \\loop\\setbox0\\hbox{\\tw\\char\\c}' +
	            '\\edef\\w{\\w\\space\\number\\wd0}\\advance\\c by 1 \\ifnum\\c<256 \\repeat\n' +
	            `\\dimen0=${size}\\relax\\shipout\\hbox{\\special{TFMW ${font} \\number\\dimen0 \\w\\space END}}\n` +
	            '\\begin{document}x\\end{document}\n';
	const dvi = (await boot.tex(src, { showConsole: !!process.env.SHOW })).toString('latin1');
	const m = dvi.match(/TFMW ([^ ]+) ([-0-9]+) ([-0-9 ]+) END/);
	if (!m)
		throw new Error(`${font} at ${size}: no widths came back (run with SHOW=1 to see TeX's log)`);
	const ws = m[3].trim().split(/ +/);
	if (ws.length !== 256)
		throw new Error(`${font} at ${size}: ${ws.length} widths`);
	// sp: what TeX's dimension scanner (the one "at" uses) made of the size text
	return `${font} ${size} ${m[2]} ${ws.join(' ')}\n`;
}

(async () => {
	makeNegative();
	await boot.load();
	let out = '# TeX\'s width (sp) of \\hbox{\\char N} for N = 0..255, made by make-tex-widths.js.\n' +
	          '# Line: FONT SIZE_AS_GIVEN_TO_TEX SCALED_SIZE_SP W0 .. W255 (0 for absent codes).\n';
	for (const font of fonts) {
		for (const size of sizes)
			out += await widthsOf(font, size);
	}
	fs.writeFileSync(path.join(here, 'tex-widths.txt'), out);
})();
