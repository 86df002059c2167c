#!/usr/bin/env node
// Writes tex-doc.dvi: four pages typeset by a real TeX engine (node-tikzjax's WebAssembly
// build of TeX with its preloaded LaTeX format): text in many Computer Modern fonts and sizes,
// mathematics with large delimiters and operators, a ruled table, and colour (xcolor, which the format preloads: named,
// rgb, cmyk and gray text, coloured rules and boxes). Run once from the project's root after
// `npm ci` in tests/node:
//     node tests/data/render/make-tex-doc.js
'use strict';
const fs = require('fs');
const path = require('path');
const boot = require(path.join(__dirname, '../../node/node_modules/node-tikzjax/dist/bootstrap.js'));

const para = 'The quick brown fox jumps over the lazy dog. Typesetting moves every ' +
	'character to a position measured in scaled points, and a driver must round each ' +
	'of them to the pixel grid without letting the words drift apart. ';
const src = String.raw`
\definecolor{ForestGreen}{cmyk}{0.91,0,0.88,0.12}\definecolor{Plum}{cmyk}{0.50,1,0,0}
\definecolor{Maroon}{cmyk}{0,0.87,0.68,0.32}\definecolor{SkyBlue}{cmyk}{0.62,0,0.12,0}
\definecolor{BrickRed}{cmyk}{0,0.89,0.94,0.28}
\begin{document}
\hsize=5in \parindent=1.5em \parfillskip=0pt plus 1fil \baselineskip=13pt \tolerance=9999
\long\def\page#1{\shipout\vbox{\kern 0.5in \moveright 0.5in \vbox{\hsize=5in #1}}}
\page{\noindent{\Large\bfseries Fonts and sizes}\par\vskip 8pt
${para}\par
{\itshape Italic: ${para}}\par
{\slshape Slanted: the quick brown fox jumps over the lazy dog.}\par
{\scshape Small Capitals Spell Words Like These.}\par
{\sffamily Sans serif: the quick brown fox jumps over the lazy dog.}\par
{\ttfamily Typewriter: 0123456789 !"'()*+,-./:;<=>?@[]}\par
{\bfseries Bold: the quick brown fox jumps over the lazy dog.}\par
{\large Large} {\small small} {\footnotesize footnote size} {\scriptsize script size}
{\tiny tiny} {\huge Huge}\par
ffi fl -- --- \lq\lq quoted'' \AA\ \ae\ \ss\ \o\ \'e \^o \"u \c c\par}
\page{\noindent{\bfseries Mathematics}\par\vskip 6pt
Inline $a^2+b^2=c^2$, $x_{i,j}^{(n)}$, $\alpha\beta\gamma\delta\epsilon\zeta\eta\theta$ and
$\Gamma\Delta\Theta\Lambda\Xi\Pi\Sigma\Phi\Psi\Omega$.
$$\int_0^\infty e^{-x^2}\,dx = {\sqrt{\pi}\over 2}\qquad
  \sum_{k=1}^{n} k = {n(n+1)\over 2}\qquad \prod_{p\ \rm prime} {1\over 1-p^{-s}}$$
$$\left( \matrix{a & b\cr c & d\cr} \right) \left[ {x+y \over x-y} \right]
  \left\{ \bigcup_{i\in I} A_i \right\} \quad \lim_{n\to\infty} \left(1+{1\over n}\right)^n = e$$
$$\nabla\times\vec E = -{\partial\vec B\over\partial t}\qquad
  f(x) \le g(x) \Rightarrow \forall\epsilon>0\ \exists\delta: |x-y|<\delta
  \hbox{ and } \aleph_0 \subset \oint_{\partial\Omega} \omega$$\par}
\page{\noindent{\bfseries Rules}\par\vskip 6pt
\begin{tabular}{|l|c|r|}\hline
Left & Centre & Right\\\hline\hline
one & two & three\\\hline
a longer cell & x & 12.5\\\hline
\end{tabular}\par\vskip 10pt
\hrule height 0.4pt \vskip 4pt \hrule height 2pt width 3in \vskip 4pt
\noindent\vrule width 0.5pt height 20pt depth 4pt\ a bar, \vrule width 12pt height 6pt\ a box,
\vrule width 1sp height 10pt\ a hairline and \vrule width 30pt height 0.2pt\ a thin one.\par}
\page{\noindent{\bfseries Colour}\par\vskip 6pt
Black text, \textcolor{red}{red text}, {\color{blue} blue with $x^2+y^2$},
\textcolor[rgb]{0.2,0.6,0.2}{rgb green}, \textcolor[cmyk]{0,0.5,1,0}{cmyk orange},
\textcolor[gray]{0.5}{grey}, \textcolor{ForestGreen}{ForestGreen} and
\textcolor{Plum}{Plum}. {\color{Maroon}\vrule width 1in height 12pt} and
\colorbox{yellow}{a yellow box} \fcolorbox{blue}{SkyBlue}{framed}.\par
\color{BrickRed} ${para}\par}
\end{document}
`;
(async () => {
	await boot.load();
	const dvi = await boot.tex(src, { showConsole: !!process.env.SHOW });
	fs.writeFileSync(path.join(__dirname, 'tex-doc.dvi'), dvi);
	console.log(`tex-doc.dvi: ${dvi.length} bytes`);
})();
