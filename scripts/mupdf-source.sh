#!/bin/bash
# Unpacks Debian's source package of MuPDF (with Debian's patches applied) into $1/mupdf, in
# the version of the installed libmupdf-dev, whose built-in fonts the engine links. The
# machine's own Debian archives are reused, with deb-src entries in a private apt
# configuration: nothing on the machine changes and no root is needed. The package's files
# are kept in ~/.cache/ostrel (or $XDG_CACHE_HOME/ostrel), so that later builds need no network.
set -euo pipefail

dest=${1:?usage: mupdf-source.sh <folder>}
version=$(dpkg-query -W -f '${source:Version}' libmupdf-dev)
if [[ -f $dest/mupdf/.version && $(<"$dest/mupdf/.version") == "$version" ]]; then
  exit 0
fi

cache=${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/ostrel/mupdf-$version
dsc=$cache/mupdf_${version#*:}.dsc
if [[ ! -f $dsc ]]; then
  apt=$(mktemp -d)
  trap 'rm -rf "$apt"' EXIT
  mkdir -p "$apt/sources.list.d" "$apt/state/lists/partial" "$apt/cache/archives/partial" \
    "$cache.new"
  # Every Debian archive the machine installs from, as a source archive.
  shopt -s nullglob
  for f in /etc/apt/sources.list.d/*.sources; do
    sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt/sources.list.d/$(basename "$f")"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $f ]] || continue
    sed -n 's/^deb \(.*\)/deb-src \1/p' "$f" >"$apt/sources.list.d/$(basename "$f")"
  done
  options=(-o "Dir::Etc::sourcelist=/dev/null" -o "Dir::Etc::sourceparts=$apt/sources.list.d"
    -o "Dir::State=$apt/state" -o "Dir::Cache=$apt/cache" -o "Debug::NoLocking=1"
    -o "APT::Sandbox::User=$(id -un)" -q)
  apt-get "${options[@]}" update >/dev/null
  # apt checks the files against the archive's signed index as it downloads them.
  (cd "$cache.new" && apt-get "${options[@]}" source --download-only "mupdf=$version" >/dev/null)
  rm -rf "$cache"
  mv "$cache.new" "$cache"
fi

rm -rf "$dest/mupdf" "$dest/unpack"
mkdir -p "$dest/unpack"
dpkg-source -x "$dsc" "$dest/unpack/mupdf" >/dev/null 2>&1 ||
  { echo "mupdf-source.sh: $dsc does not unpack" >&2; exit 1; }
mv "$dest/unpack/mupdf" "$dest/mupdf"
rm -rf "$dest/unpack"
echo "$version" >"$dest/mupdf/.version"
