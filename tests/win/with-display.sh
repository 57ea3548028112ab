#!/bin/sh
# Runs a command on a private Xvfb display that lives only as long as the command.
set -eu
fifo_dir=$(mktemp -d)
mkfifo "$fifo_dir/fd"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo_dir/fd" >/dev/null 2>&1 &
xvfb=$!
read -r display <"$fifo_dir/fd"
rm -rf "$fifo_dir"
trap 'kill $xvfb 2>/dev/null || true' EXIT INT TERM
DISPLAY=":$display" "$@"
