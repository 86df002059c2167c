#!/usr/bin/env node
// Writes tex.dvi: two pages typeset by a real TeX engine (node-tikzjax's WebAssembly build of
// TeX with its preloaded LaTeX format), Computer Modern text in five fonts, math italic, and
// rules of several sizes. Run once from the project's root after `npm ci` in tests/node:
//     node tests/data/render/make-tex-dvi.js
'use strict';
const fs = require('fs');
const path = require('path');
const boot = require(path.join(__dirname, '../../node/node_modules/node-tikzjax/dist/bootstrap.js'));

const para = 'The quick brown fox jumps over the lazy dog. Typesetting moves every ' +
	'character to a position measured in scaled points, and a driver must round each ' +
	'of them to the pixel grid without letting the words drift apart. ';
const src = String.raw`
\hsize=4in \parindent=1.5em \parfillskip=0pt plus 1fil \baselineskip=12pt \tolerance=9999
\begin{document}
\long\def\page#1{\shipout\vbox{\hsize=4in #1}}
\page{\noindent{\bf Rendering test page one}\par
\vskip 6pt \hrule height 0.4pt \vskip 6pt
${para}${para}\par
{\it Italic words} sit beside {\tt typewriter text} and {\bf bold face},
with a little mathematics: $a+b=c$, $x_1 = y\cdot z$ and $f(x)$.\par
\vskip 6pt \hrule height 2pt width 3in \vskip 6pt
\noindent\vrule width 0.5pt height 20pt depth 4pt\ A vertical rule, then
\vrule width 12pt height 6pt\ a small box and \vrule width 1sp height 10pt\ a hairline.\par}
\page{\noindent{\bf Page two}\par\vskip 4pt
${para}\par
{\tt 0123456789 !"'()*+,-./:;<=>?@[] \char35\char36\char37\char38\char95\char123\char125}\par
{\it ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz}\par
ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789\par
{\bf ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz}\par
ffi fl -- --- \lq\lq quoted'' \AA\ \ae\ \ss\ \o\ \'e \^o \"u \c c\par}
\end{document}
`;
(async () => {
	await boot.load();
	const dvi = await boot.tex(src, { showConsole: !!process.env.SHOW });
	fs.writeFileSync(path.join(__dirname, 'tex.dvi'), dvi);
	console.log(`tex.dvi: ${dvi.length} bytes`);
})();
