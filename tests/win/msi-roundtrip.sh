#!/bin/bash
# The MSI path under wine: version 1 of the stand-in runs the shell's install step on an MSI
# package of version 2; msiexec (found through SYSTEMROOT) installs it and starts it again.
# Wine's msiexec reads doubled quotes inside a property value differently from Windows, so
# this round trip uses arguments without spaces or quotes; the quoting itself is covered by
# the unit tests of the command line.
# Usage: msi-roundtrip.sh <wxs> <standin-v1.exe> <standin-v2.exe> <work dir>
set -euo pipefail
wxs=$1 v1=$2 v2=$3 work=$4
rm -rf "$work"
mkdir -p "$work/pkg"
cp "$v2" "$work/pkg/ruvia-desktop.exe"
cp "$wxs" "$work/pkg/ruvia.wxs"
(cd "$work/pkg" && wixl -a x64 -D Version=0.4.0 -o "$work/ruvia-0.4.0.msi" ruvia.wxs 2>/dev/null)
test -s "$work/ruvia-0.4.0.msi"

local_app=$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
logdir="$(winepath -u "$local_app\\ruvia-standin")"
rm -rf "$logdir"
export RUVIA_STANDIN_INSTALLER="$(winepath -w "$work/ruvia-0.4.0.msi")"
wine "$v1" --from-msi /flag plain && rc=0 || rc=$?
wineserver -w
[ "$rc" -eq 0 ] || { echo "version 1 ended with status $rc, not 0"; exit 1; }
installed="$(winepath -u "$local_app\\Programs\\RUVIA\\ruvia-desktop.exe")"
cmp -s "$installed" "$v2" || { echo "msiexec did not install version 2"; exit 1; }
expected=$(printf '%s\n' --from-msi /flag plain --)
actual=$(cat "$logdir/launch-v2.txt" 2>/dev/null || true)
if [ "$actual" != "$expected" ]; then
  echo "version 2 was started with other arguments:"; printf '%s\n' "$actual"; exit 1
fi
echo "msi round trip: installed by msiexec and started again with the arguments"
