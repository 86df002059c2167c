#!/usr/bin/env bash
# texlive_fonts.sh BUILD: prints the fonts directory of Debian's texlive-fonts-recommended
# (psnfss's and txfonts' virtual fonts, their TFMs, maps, encodings and URW Type 1 files),
# unpacked below BUILD/texlive-fonts-recommended. The package depends on TeX Live's base, so it
# is never installed: the first call fetches it with apt-get download and unpacks it with
# dpkg-deb -x. Exit status 1, with the reason on standard error, when it cannot be had.
set -euo pipefail
BUILD=$1
DIR=$BUILD/texlive-fonts-recommended
FONTS=$DIR/usr/share/texlive/texmf-dist/fonts
if [ ! -f $FONTS/vf/adobe/times/ptmr7t.vf ]; then
  command -v apt-get >/dev/null && command -v dpkg-deb >/dev/null ||
    { echo "apt-get or dpkg-deb is missing" >&2; exit 1; }
  mkdir -p $DIR/deb
  (cd $DIR/deb && apt-get download -qq texlive-fonts-recommended >/dev/null 2>&1) ||
    { echo "apt-get download texlive-fonts-recommended failed" >&2; exit 1; }
  dpkg-deb -x $DIR/deb/texlive-fonts-recommended_*.deb $DIR
  rm -rf $DIR/deb
fi
[ -f $FONTS/vf/adobe/times/ptmr7t.vf ] || { echo "the package holds no ptmr7t.vf" >&2; exit 1; }
echo $FONTS
