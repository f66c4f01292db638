#!/usr/bin/env bash
# Builds the engine benchmark's document set in DIR from Debian packages, so that every
# machine measures the same files:
#
#   why3-manual.pdf            a long text manual: 184 pages typeset by pdfTeX, running text,
#                              code listings in boxes, a few screenshots
#                              (why3-doc-pdf: /usr/share/doc/why3-doc-pdf/manual.pdf)
#   docbook-xsl-reference.pdf  a text reference of short entries: 95 pages typeset by pdfTeX
#                              (dblatex), a small raster logo on every page
#                              (docbook-xsl-doc-pdf: .../doc/reference.pdf.gz, unpacked)
#   siscone-refman.pdf         vector drawings and sparse text: a 337-page Doxygen reference
#                              whose class and collaboration diagrams are vector graphics, no
#                              raster image at all, written by Ghostscript's pdfwrite
#                              (siscone-doc-pdf: .../pdf/refman.pdf.gz, unpacked)
#   scans.pdf                  scanned pages: 16 photographs, each resized and cropped to fill
#                              an A4 page at 300 dpi (2480 x 3508, JPEG quality 85), joined
#                              with img2pdf (the JPEGs go in unchanged): every page is one
#                              large colour image
#   cmyk-scans.pdf             the first 8 of those pages as CMYK JPEGs (ImageMagick's
#                              -colorspace CMYK, quality 85), as print documents hold their
#                              photographs: every page is one large CMYK image, which the
#                              renderers turn into RGB through a CMYK profile
#
# The photographs are the 14 photos of lomiri-wallpapers-16.04 (JPEGs from a wallpaper
# contest, about 16 MB; its one drawn gradient is left out), and the two widest of them once
# more, cropped at their left edge instead of their centre, for 16 different pages.
# ImageMagick's convert resizes them; img2pdf joins them.
#
#   bench/make_set.sh DIR
#
# Installs the packages it needs with apt-get (through sudo when not root); the build's
# package list does not carry them.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: bench/make_set.sh DIR" >&2
  exit 2
fi
dir=$1

packages=(docbook-xsl-doc-pdf why3-doc-pdf siscone-doc-pdf img2pdf imagemagick
          lomiri-wallpapers-16.04 poppler-utils)
"$(dirname "$0")/../scripts/install-packages.sh" "${packages[@]}"

# The documents: found through dpkg -L, so a path that moves in a later release is still found.
doc_file() {  # package, file name ending -> the installed path
  local path
  path=$(dpkg -L "$1" | grep -E "/$2\$" | head -n 1)
  if [ -z "$path" ] || [ ! -f "$path" ]; then
    echo "make_set.sh: $1 holds no $2" >&2
    exit 1
  fi
  echo "$path"
}

mkdir -p "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp "$(doc_file why3-doc-pdf manual.pdf)" "$work/why3-manual.pdf"
gzip -dc "$(doc_file docbook-xsl-doc-pdf 'reference\.pdf\.gz')" >"$work/docbook-xsl-reference.pdf"
gzip -dc "$(doc_file siscone-doc-pdf 'refman\.pdf\.gz')" >"$work/siscone-refman.pdf"

# The photographs, in a fixed order; each fills the page and is cropped to it.
photos=(Bridge_by_Sander_Klootwijk Dragonfly_by_Bolly Picture_0B_by_freespace
        Picture_1A_by_freespace Wine_by_Jakkub_Mede aitzgorri_by_Aitzol_Berasategi
        analogpattern_by_Peter_Nerlich free_by_Peter_Nerlich friends_by_Aitzol_Berasategi
        greentock_by_Peter_Nerlich life_by_Aitzol_Berasategi picosdeeuropa_by_Aitzol_Berasategi
        seeding_by_Clements_Engelhardt sunset_by_Aitzol_Berasategi)
pages=()
n=0
page() {  # photo name, gravity
  n=$((n + 1))
  local out
  out=$(printf '%s/page-%02d.jpg' "$work" "$n")
  convert "$(doc_file lomiri-wallpapers-16.04 "$1\\.jpg")" -auto-orient -resize '2480x3508^' \
    -gravity "$2" -extent 2480x3508 -units PixelsPerInch -density 300 -strip \
    -sampling-factor 2x2 -quality 85 "$out"
  pages+=("$out")
}
for photo in "${photos[@]}"; do page "$photo" center; done
page seeding_by_Clements_Engelhardt west
page Bridge_by_Sander_Klootwijk west
img2pdf --pagesize A4 -o "$work/scans.pdf" "${pages[@]}"
cmyk=()
for page in "${pages[@]:0:8}"; do
  convert "$page" -colorspace CMYK -sampling-factor 2x2 -quality 85 "${page%.jpg}-cmyk.jpg"
  cmyk+=("${page%.jpg}-cmyk.jpg")
done
img2pdf --pagesize A4 -o "$work/cmyk-scans.pdf" "${cmyk[@]}"

printf '%-40s %6s %10s\n' file pages bytes
for f in why3-manual.pdf docbook-xsl-reference.pdf siscone-refman.pdf scans.pdf cmyk-scans.pdf; do
  mv "$work/$f" "$dir/$f"
  printf '%-40s %6s %10s\n' "$dir/$f" "$(pdfinfo "$dir/$f" | awk '/^Pages:/ {print $2}')" \
    "$(stat -c %s "$dir/$f")"
done
