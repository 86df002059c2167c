#!/usr/bin/env node
// Writes counts.dvi: twelve pages typeset by a real TeX engine (node-tikzjax's WebAssembly build
// of TeX with its preloaded LaTeX format) whose bops carry chosen \count values: front matter
// numbered -3 to -1, then pages 1 to 6 with \count1 and \count2 set on some, a repeated page
// number, and a page with a special and two fonts. Run once from the project's root after
// `npm ci` in tests/node:
//     node tests/data/pagecull/make-tex-counts.js
'use strict';
const fs = require('fs');
const path = require('path');
const boot = require(path.join(__dirname, '../../node/node_modules/node-tikzjax/dist/bootstrap.js'));

// [count0, count1, count2] of each page, in file order.
const pages = [[-3, 0, 0], [-2, 0, 0], [-1, 0, 0], [1, 0, 0], [2, 1, 0], [2, 2, 0], [3, 0, 7],
	[4, 0, 0], [5, 5, 5], [6, 0, 0], [6, 1, 0], [7, -2, 0]];
let body = '';
for (const [c0, c1, c2] of pages) {
	body += String.raw`\count0=${c0} \count1=${c1} \count2=${c2}
\shipout\vbox{\hsize=3in \noindent{\bf Page ${c0}.${c1}.${c2}}\par
Some text in {\it italic} and {\tt typewriter} with $x^2+y_1$.\special{pagecull ${c0}}\par}
`;
}
const src = String.raw`\begin{document}
${body}
\end{document}
`;
(async () => {
	await boot.load();
	const dvi = await boot.tex(src, { showConsole: !!process.env.SHOW });
	fs.writeFileSync(path.join(__dirname, 'counts.dvi'), dvi);
	console.log(`counts.dvi: ${dvi.length} bytes`);
})();
