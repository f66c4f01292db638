#!/usr/bin/env bash
# Installs the Debian packages the project needs when they are missing, configures into
# build/ (or $BUILD_DIR) and builds the runnable tree app/ in it. Extra arguments go to
# CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t packages < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' scripts/packages.txt)
scripts/install-packages.sh "${packages[@]}"

build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON "$@"
# BUILD_TARGETS (space-separated) builds only those targets.
if [ -n "${BUILD_TARGETS:-}" ]; then
  # shellcheck disable=SC2086
  cmake --build "$build" -j"$(nproc)" --target $BUILD_TARGETS
else
  cmake --build "$build" -j"$(nproc)"
fi
