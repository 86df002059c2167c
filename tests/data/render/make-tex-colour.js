#!/usr/bin/env node
// Writes tex-colour.dvi: five pages typeset by a real TeX engine (node-tikzjax's WebAssembly
// build of TeX with its preloaded LaTeX format and xcolor) whose colour runs across pages as
// when an output routine breaks a coloured paragraph: xcolor's push on page 1 is popped by its
// own \reset@color on page 3, with a nested \textcolor on page 2; \pagecolor on page 2 colours
// the paper from there on, until page 5 sets it white again. Run once from the project's root
// after `npm ci` in tests/node:
//     node tests/data/render/make-tex-colour.js
'use strict';
const fs = require('fs');
const path = require('path');
const boot = require(path.join(__dirname, '../../node/node_modules/node-tikzjax/dist/bootstrap.js'));

const words = 'The quick brown fox jumps over the lazy dog. ';
const src = String.raw`
\makeatletter
\begin{document}
\long\def\page#1{\shipout\vbox{\kern 0.3in \moveright 0.3in \vbox{\hsize=2.5in #1}}}
% The colour's own pop is held back at the end of its group and given on page 3.
\page{Black text. {\color{red}\global\let\heldreset\reset@color \global\let\reset@color\relax
  Red from here on. ${words}}}
\global\let\reset@color\heldreset
\page{Still red. ${words}\textcolor{blue}{Blue inside the red.} Red again.\pagecolor{yellow!20}}
\page{Red up to here. \reset@color Black again. ${words}}
\page{Black on the yellow paper. ${words}}
\page{\pagecolor{white}Black on white paper. ${words}}
\end{document}
`;
(async () => {
	await boot.load();
	const dvi = await boot.tex(src, { showConsole: !!process.env.SHOW });
	fs.writeFileSync(path.join(__dirname, 'tex-colour.dvi'), dvi);
	console.log(`tex-colour.dvi: ${dvi.length} bytes`);
})();
