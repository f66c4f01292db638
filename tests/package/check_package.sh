#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh built: what it holds and where, what it
# depends on, its desktop entry and AppStream description (desktop-file-validate,
# appstreamcli), its manual pages (no warnings from man), lintian's verdict (no errors and
# no warnings), that its command starts the program, and that ostrel-convert runs, offers
# every option and has a completion for each.
#   tests/package/check_package.sh build/ostrel_<version>_amd64.deb
set -euo pipefail
deb=$1
fail=0
problem() {
  echo "FAIL: $*" >&2
  fail=1
}

listing=$(dpkg-deb -c "$deb" | awk '{ $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }')
tree="./usr/lib/ostrel"
data="$tree/sys/soft/Ostrel PDF to JPEG"
for f in "./usr/bin/ostrel -> ../lib/ostrel/Ostrel" "$tree/Ostrel" "$tree/dll/Tamberlo.so" \
  "./usr/bin/ostrel-convert -> ../lib/ostrel/ostrel-convert" "$tree/ostrel-convert" \
  "$tree/PlugDll/SaveOptionXml.so" "$tree/lib/libRastmond.so" "$tree/lib/rastmond-worker" \
  "$tree/RC/" "$data/config.xml" "$data/help.html" "$data/Skins/about.bmp" \
  "$data/Skins/progress.bmp" "$data/Sample/Ostrel guide.pdf" \
  ./usr/share/applications/ostrel.desktop ./usr/share/metainfo/org.ostrel.ostrel.metainfo.xml \
  ./usr/share/icons/hicolor/{16x16,24x24,32x32,48x48}/apps/ostrel.png \
  ./usr/share/man/man1/ostrel.1.gz ./usr/share/man/man1/ostrel-convert.1.gz \
  ./usr/share/bash-completion/completions/ostrel-convert ./usr/share/doc/ostrel/copyright \
  ./usr/share/doc/ostrel/changelog.gz ./usr/share/lintian/overrides/ostrel; do
  grep -qxF -- "$f" <<<"$listing" || problem "the package lacks $f"
done
# Only the product: nothing outside /usr, no archives, headers, tests or benchmark.
if grep -vE '^\./(usr/.*)?$' <<<"$listing"; then problem "files outside /usr"; fi
if grep -E '\.(a|h|o)$|_test|bench|fuzz' <<<"$listing"; then problem "build or test files"; fi

depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')
for p in libqt6widgets6 libqt6gui6 libqt6core6 libjpeg62-turbo libtiff6 libpugixml1v5 \
  libstdc++6 libc6 fonts-liberation; do
  grep -qxF "$p" <<<"$names" || problem "Depends lacks $p: $depends"
done
if grep -E -- '-dev$|^cmake$|^libgtest|^ghostscript$|^poppler' <<<"$names"; then
  problem "Depends names a build or test package: $depends"
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/ostrel.desktop" ||
  problem "desktop-file-validate"
grep -qx 'Exec=ostrel -f %F' "$root/usr/share/applications/ostrel.desktop" ||
  problem "the menu entry does not start 'ostrel -f %F'"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.ostrel.ostrel.metainfo.xml" ||
  problem "appstreamcli validate"
man -l "$root/usr/share/man/man1/ostrel.1.gz" >/dev/null 2>&1 ||
  MANWIDTH=80 zcat "$root/usr/share/man/man1/ostrel.1.gz" | grep -q '^\.TH OSTREL 1' ||
  problem "the manual page"
# ostrel-convert's page as lintian formats it; any warning is a fault.
page="$root/usr/share/man/man1/ostrel-convert.1.gz"
if ! warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 \
  >/dev/null) || [ -n "$warnings" ]; then
  problem "the manual page of ostrel-convert: $warnings"
fi

lintian --fail-on error,warning --suppress-tags-from-file /dev/null "$deb" ||
  problem "lintian errors or warnings"

# The command, through its link, finds the tree and stays up with a document listed (a
# launcher that cannot load its plug-ins exits at once with status 1).
status=0
QT_QPA_PLATFORM=offscreen timeout 5 "$root/usr/bin/ostrel" \
  -f "$root/usr/lib/ostrel/sys/soft/Ostrel PDF to JPEG/Sample/Ostrel guide.pdf" \
  >/dev/null 2>&1 || status=$?
[ "$status" -eq 124 ] || problem "usr/bin/ostrel ended with status $status instead of running"

# ostrel-convert finds the engine in the package's tree (its run path), not anywhere the build
# left one (ldd on the binary itself: run through a link it would take the link's folder for
# $ORIGIN), and through its link it runs and reports the package's version.
engine=$(env -u LD_LIBRARY_PATH ldd "$root/usr/lib/ostrel/ostrel-convert" |
  awk '$1 == "libRastmond.so" { print $3 }')
[ "$engine" = "$root/usr/lib/ostrel/lib/libRastmond.so" ] ||
  problem "ostrel-convert loads the engine from '$engine'"
convert="$root/usr/bin/ostrel-convert"
version=$(dpkg-deb -f "$deb" Version)
out=$(env -u LD_LIBRARY_PATH "$convert" --version 2>&1) || problem "ostrel-convert --version failed"
grep -qF "$version" <<<"$out" || problem "ostrel-convert --version does not say $version: $out"

# Its help and its bash completion both name every option.
options=(-o --output --flat -R --recursive -t --type -r --dpi --long-side --fit -p --pages
  -q --quality -g --gray --compression --if-exists --password-file -j --jobs --page-timeout
  --shard --progress --info -h --help --version)
help=$(env -u LD_LIBRARY_PATH "$convert" --help 2>&1) || problem "ostrel-convert --help failed"
# The completion as bash loads it, asked for the options ("ostrel-convert -<TAB>").
offered=$(bash -c 'source "$1" && spec=$(complete -p ostrel-convert) && spec=${spec#*-F } &&
  COMP_WORDS=(ostrel-convert -) COMP_CWORD=1 && "${spec%% *}" && printf "%s\n" "${COMPREPLY[@]}"' \
  _ "$root/usr/share/bash-completion/completions/ostrel-convert") ||
  problem "the bash completion of ostrel-convert does not load"
for o in "${options[@]}"; do
  grep -qE -- "(^|[^[:alnum:]-])$o([^[:alnum:]-]|\$)" <<<"$help" ||
    problem "ostrel-convert --help does not mention $o"
  grep -qxF -- "$o" <<<"$offered" || problem "the bash completion does not offer $o"
done

exit $fail
