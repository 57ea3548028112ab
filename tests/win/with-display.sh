#!/bin/sh
# Runs a wine command on a private Xvfb display that lives only as long as the command. The
# prefix's wine server is ended afterwards, so the next test does not meet one that is still
# bound to this display.
set -eu
fifo_dir=$(mktemp -d)
mkfifo "$fifo_dir/fd"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo_dir/fd" >/dev/null 2>&1 &
xvfb=$!
read -r display <"$fifo_dir/fd"
rm -rf "$fifo_dir"
finish() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  kill $xvfb 2>/dev/null || true
}
trap finish EXIT INT TERM
status=0
DISPLAY=":$display" "$@" || status=$?
exit $status
