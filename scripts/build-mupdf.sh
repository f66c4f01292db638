#!/bin/bash
# Builds the MuPDF the engine links: Debian's source of the installed libmupdf-dev, with colour
# management on (Little CMS's thread-safe fork, third_party/lcms2mt) and document JavaScript
# off. Debian's source package leaves out MuPDF's built-in fonts; they are taken, unchanged,
# from Debian's own libmupdf.a, so that text without embedded fonts draws as before.
#
#   build-mupdf.sh <folder> <lcms2mt folder> <Debian's libmupdf.a> <C compiler...>
#
# Leaves <folder>/lib/libmupdf.a, libmupdf-third.a and libmupdf-fonts.a.
set -euo pipefail

dir=$1 lcms=$2 debian_archive=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)

"$here/mupdf-source.sh" "$dir"
ln -sfn "$lcms" "$dir/mupdf/thirdparty/lcms2"
# MuPDF's later fix of its default gray profile (1.25.0, bug 707847): DeviceGray draws as the
# same DeviceRGB gray, as in Ghostscript and Acrobat, not lighter.
gray=$(dirname "$lcms")/mupdf/gray.icc.h
cmp -s "$gray" "$dir/mupdf/source/fitz/icc/gray.icc.h" || cp "$gray" "$dir/mupdf/source/fitz/icc/"

# Debian's hardening flags, without its -DFZ_ENABLE_ICC=0.
flags="-fPIC -O2 -fstack-protector-strong -fstack-clash-protection -D_FORTIFY_SOURCE=2"
flags+=" -DFZ_ENABLE_ICC=1 -DFZ_ENABLE_JS=0"
log=$dir/build.log
if ! env -u MAKEFLAGS -u MFLAGS make -C "$dir/mupdf" -j"$(nproc)" build=release \
  OUT="$dir/out" CC="$*" XCFLAGS="$flags" USE_SYSTEM_LIBS=yes USE_SYSTEM_MUJS=yes \
  HAVE_X11=no HAVE_GLUT=no HAVE_LIBCRYPTO=no HAVE_OBJCOPY=yes libs >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "building MuPDF failed; the whole log is $log" >&2
  exit 1
fi

mkdir -p "$dir/lib"
cp "$dir/out/libmupdf.a" "$dir/out/libmupdf-third.a" "$dir/lib/"

# The fonts: Debian's archive members made from font files (name.otf.o, name.ttf.o...).
fonts=$dir/fonts
rm -rf "$fonts" "$dir/lib/libmupdf-fonts.a"
mkdir -p "$fonts"
mapfile -t members < <(ar t "$debian_archive" | grep -E '\.(otf|ttf|ttc|cff)\.o$')
(cd "$fonts" && ar x "$debian_archive" "${members[@]}")
(cd "$fonts" && ar rcs "$dir/lib/libmupdf-fonts.a" "${members[@]}")
rm -rf "$fonts"
