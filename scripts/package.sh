#!/usr/bin/env bash
# Builds the Debian package build/ostrel_<version>_amd64.deb: a release build laid out for
# /usr in build-package/, packed by CPack's DEB generator with the dependencies that
# dpkg-shlibdeps reads off the binaries. The build's output goes to standard error; standard
# output gets only the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t packages < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' scripts/packages.txt)
scripts/install-packages.sh "${packages[@]}" dpkg-dev >&2

# Debian's hardening flags (fortified functions, stack protector, read-only relocations
# bound at start).
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
build=build-package
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DOSTREL_DEB_LAYOUT=ON \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_C_FLAGS="$CPPFLAGS $CFLAGS" \
  -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" \
  -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS" >/dev/null
cmake --build "$build" -j"$(nproc)" >&2
rm -rf "$build/package"
(cd "$build" && cpack -G DEB >/dev/null)
mkdir -p build
deb=$(find "$build/package" -maxdepth 1 -name 'ostrel_*_amd64.deb' -print -quit)
cp "$deb" build/
echo "build/$(basename "$deb")"
