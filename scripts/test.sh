#!/usr/bin/env bash
# Builds everything and runs every test; exits non-zero when any fails.
#   scripts/test.sh              the normal build in build/
#   scripts/test.sh --sanitize   AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/
#   scripts/test.sh --thread     ThreadSanitizer on the engine and its tests, in build-tsan/
#   scripts/test.sh --package    builds the Debian package (scripts/package.sh) and checks it
#   scripts/test.sh --fresh-root scripts/test.sh and scripts/run.sh in a fresh Debian 12 root
#                                (scripts/fresh-root.sh; root or sudo)
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
  echo "scripts/test.sh: unknown arguments: $*; it takes one of:" >&2
  sed -n '3,8s/^#   /  /p' "$0" >&2
  exit 2
}
(($# <= 1)) || usage "$@"
case "${1:-}" in
  "" | --sanitize | --thread | --package | --fresh-root) ;;
  *) usage "$@" ;;
esac
if [ "${1:-}" = --fresh-root ]; then
  exec scripts/fresh-root.sh
fi
if [ "${1:-}" = --sanitize ]; then
  # Modules are called across libraries by slot, each library holding its own hidden copy of
  # the interface's type information, so the dynamic-type check (vptr) does not apply.
  flags="-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined"
  flags="$flags -fno-omit-frame-pointer"
  # LeakSanitizer fails a test on any leak except those whose allocation stack passes through
  # one of the libraries in scripts/lsan.supp (fontconfig, Qt's xcb and offscreen platform
  # plug-ins, D-Bus, GLib), which keep such memory for the life of the process. Memory
  # allocated by the product, its tests or the Qt libraries themselves must all be freed.
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  BUILD_DIR=build-asan scripts/build.sh -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined"
  cd build-asan
elif [ "${1:-}" = --package ]; then
  deb=$(scripts/package.sh)
  scripts/install-packages.sh lintian desktop-file-utils appstream
  tests/package/check_package.sh "$deb"
  echo "package checks passed: $deb"
  exit
elif [ "${1:-}" = --thread ]; then
  # The engine's calls, its workers and their sandbox, and the threads of the tests that close
  # a document while a call runs on it. MuPDF is Debian's uninstrumented archive.
  flags="-fsanitize=thread -fno-omit-frame-pointer"
  # The tests run netpbm's tools through QProcess while the engine's thread that reaps idle
  # workers runs: a forked child that execs at once, which ThreadSanitizer would refuse.
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0"
  BUILD_DIR=build-tsan \
    BUILD_TARGETS="engine_test formats_test hostile_test workers_test sandbox_test output_file_test rastmond-worker" \
    scripts/build.sh -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=thread"
  cd build-tsan
  QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600 -j"$(nproc)" \
    -R '^(Engine\.|Formats[./]|HostileDocs\.|Fixtures/|Workers\.|Sandbox\.|OutputFiles\.)'
  exit
else
  scripts/build.sh
  cd build
fi
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600 -j"$(nproc)"
