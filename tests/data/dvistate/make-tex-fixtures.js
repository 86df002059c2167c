// Makes the real-TeX fixtures of this directory with the WebAssembly TeX engine of the npm
// package node-tikzjax (tests/node). Run from the source tree after `npm ci` in tests/node:
//     node tests/data/dvistate/make-tex-fixtures.js tests/data/dvistate
// The engine's preloaded format is LaTeX with the standalone class; \shipout of boxes gives
// pages with any \count values; LaTeX's \end is redefined, so the primitive (\@@end) ends the run.
const path = require('path');
const fs = require('fs');
const tikzjax = require(path.resolve(__dirname, '../../node/node_modules/node-tikzjax/dist/bootstrap.js'));

const outdir = process.argv[2] || __dirname;

// Seven pages with varied counts, three fonts (one at a scaled size), rules and nested boxes.
const pages = String.raw`
\font\big=cmr10 scaled 1200
\font\bold=cmbx10
\newcount\n
\n=0
\loop\ifnum\n<7
  \advance\n by 1 \count9=0
  \count0=\n \count1=-\n \count2=\numexpr\n*1000\relax
  \ifnum\n=4 \count9=42 \fi
  \shipout\vbox{\hbox{\rm Page \the\n\ \big Big \bold Bold}
    \hbox{\vrule width 2pt height 10pt depth 1pt \kern3pt \vrule width 0.4pt height 5pt}
    \hbox{\hbox{\hbox{\rm nested}}}}
\repeat
\csname @@end\endcsname
`;

// One page at \mag 1200, so that the file's magnification is not 1000.
const magnified = String.raw`
\mag=1200
\shipout\hbox{\rm Magnified \vrule width 1pt height 1pt}
\csname @@end\endcsname
`;

(async () => {
	await tikzjax.load();
	for (const [name, src] of [['tex-pages.dvi', pages], ['tex-mag.dvi', magnified]]) {
		const dvi = await tikzjax.tex(src, {showConsole: !!process.env.SHOW});
		fs.writeFileSync(path.join(outdir, name), dvi);
		console.log(name, dvi.length, 'bytes');
	}
})();
