#!/usr/bin/env bash
# The real program as a screen reader sees it: starts a virtual X server and a D-Bus session
# of its own and runs check_tree.py there. Skipped (77) when Xvfb, the session bus, the
# accessibility bus or python3-pyatspi is missing.
#
#   atspi_test.sh APP_DIR PDF
set -u
app=$1
pdf=$2
here=$(cd "$(dirname "$0")" && pwd)

skip() {
  echo "skipped: $1"
  exit 77
}
command -v Xvfb >/dev/null || skip "Xvfb is not installed (Debian package xvfb)"
command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed (dbus)"
command -v dbus-daemon >/dev/null || skip "dbus-daemon is not installed (dbus)"
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "the accessibility bus is not installed (at-spi2-core)"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is not installed"

work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number once it accepts clients; it must not
# reset (refusing clients meanwhile) when the accessibility bus leaves it.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; skip "Xvfb did not start"; }
display=:$(head -n1 "$work/display")

cp "$pdf" "$work/sample.pdf"
# Under AddressSanitizer (the sanitizer pass): libxkbcommon-x11, which only the X11 platform
# loads, passes strndup a keymap name of exact length without a terminating NUL; strict string
# checks would read on past it and report the library's correct call.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0"
DISPLAY=$display timeout -k 10 150 \
  dbus-run-session -- /usr/bin/python3 "$here/check_tree.py" "$app" "$work/sample.pdf" "$work"
