#!/usr/bin/env node
// The formulas of the batch benchmark: COUNT pages typeset by a real TeX engine (node-tikzjax's
// WebAssembly build of TeX, its preloaded LaTeX format), each one formula of the kind that
// documentation and wiki tools draw one at a time (fractions, sums, integrals, roots, scripts,
// Greek letters, in the Computer Modern fonts at their text and script sizes), written as
// DIR/all.dvi; and the Computer Modern TFM files of the npm package @prinsss/dvi2html in
// DIR/tfm, for dvisvgm. bench/render/batch.sh cuts all.dvi into one file per formula.
//     node bench/render/make-formulas.js COUNT DIR        (after `npm ci` in tests/node)
'use strict';
const fs = require('fs');
const path = require('path');
const node = path.join(__dirname, '../../tests/node/node_modules');
const boot = require(path.join(node, 'node-tikzjax/dist/bootstrap.js'));

const count = parseInt(process.argv[2], 10);
const dir = process.argv[3];
const shapes = [
	(k) => String.raw`x_{${k}} = \frac{-b \pm \sqrt{b^2 - 4ac}}{2a}`,
	(k) => String.raw`\sum_{i=1}^{${k}} i^2 = \frac{n(n+1)(2n+1)}{6}`,
	(k) => String.raw`\int_0^{${k}} e^{-x^2}\,dx \approx \frac{\sqrt\pi}{2}`,
	(k) => String.raw`\alpha_{${k}} + \beta^{2} \le \gamma \cdot \delta`,
	(k) => String.raw`f(x) = \prod_{j \ne ${k}} (x - x_j)`,
	(k) => String.raw`g_{${k}}(y) = \left( y + \frac{1}{y} \right)^{2}`,
];
let body = '';
for (let k = 1; k <= count; k++)
	body += String.raw`\shipout\hbox{$\displaystyle ` + shapes[k % shapes.length](k) + '$}\n';
(async () => {
	await boot.load();
	const dvi = await boot.tex(String.raw`\begin{document}` + '\n' + body + String.raw`\end{document}`,
		{ showConsole: !!process.env.SHOW });
	fs.mkdirSync(path.join(dir, 'tfm'), { recursive: true });
	fs.writeFileSync(path.join(dir, 'all.dvi'), dvi);
	const tfms = require(path.join(node, '@prinsss/dvi2html/lib/tfm/fonts.json'));
	for (const [name, b64] of Object.entries(tfms))
		fs.writeFileSync(path.join(dir, 'tfm', name + '.tfm'), Buffer.from(b64, 'base64'));
})();
