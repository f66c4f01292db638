#!/usr/bin/env bash
# Builds the converter and starts it with the arguments given; with none, the list starts
# with the sample guide, so there is something to convert at once. The first time it
# installs the Debian packages and builds, and says so; later runs are quiet unless sources
# changed, when the build's progress shows again.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t packages < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' scripts/packages.txt)
if ! scripts/install-packages.sh --check "${packages[@]}"; then
  echo "Ostrel: installing the Debian packages it needs, then building it." \
    "The first time this takes a few minutes."
  scripts/install-packages.sh "${packages[@]}"
fi

# The build's own output is kept aside; what shows is its progress, and only while it
# compiles or links something. A failed build shows everything it said.
said=0
if [ ! -x build/app/Ostrel ]; then
  echo "Ostrel: building the converter for the first time, which takes a few minutes."
  said=1
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! scripts/build.sh 2>&1 | tee "$log" | awk -v said="$said" '
    /^\[ *[0-9]+%\] (Building|Linking|Generating)/ {
      if (!said) { print "Ostrel: building the converter:"; said = 1 }
      print; fflush()
    }'; then
  cat "$log" >&2
  echo "Ostrel: the build failed; its output is above." >&2
  exit 1
fi

app="$PWD/build/app"
if (($# == 0)); then
  set -- -f "$app/sys/soft/Ostrel PDF to JPEG/Sample/Ostrel guide.pdf"
fi
exec "$app/Ostrel" "$@"
