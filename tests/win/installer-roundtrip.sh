#!/bin/bash
# The NSIS installer round trip under wine: install version 1 of a stand-in, let it run the
# shell's install step on version 2's installer with its own arguments, and check that the
# installer replaced it and relaunched version 2 with exactly those arguments.
# Usage: installer-roundtrip.sh <nsi> <standin-v1.exe> <standin-v2.exe> <work dir>
set -euo pipefail
nsi=$1 v1=$2 v2=$3 work=$4
rm -rf "$work"
mkdir -p "$work/v1" "$work/v2"
cp "$v1" "$work/v1/ruvia-desktop.exe"
cp "$v2" "$work/v2/ruvia-desktop.exe"
makensis -V2 -DVERSION=0.3.2 -DSOURCE_DIR="$work/v1" -DOUTFILE="$work/ruvia-0.3.2-installer.exe" "$nsi"
makensis -V2 -DVERSION=0.4.0 -DSOURCE_DIR="$work/v2" -DOUTFILE="$work/ruvia-0.4.0-installer.exe" "$nsi"

wine "$work/ruvia-0.3.2-installer.exe" /S
wineserver -w
local_app=$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
installed="$(winepath -u "$local_app\\Programs\\RUVIA\\ruvia-desktop.exe")"
logdir="$(winepath -u "$local_app\\ruvia-standin")"
rm -rf "$logdir"
test -f "$installed" || { echo "version 1 was not installed at $installed"; exit 1; }
cmp -s "$installed" "$v1" || { echo "the installed program is not version 1"; exit 1; }

export RUVIA_STANDIN_INSTALLER="$(winepath -w "$work/ruvia-0.4.0-installer.exe")"
wine "$installed" 'C:\dir with space\file.txt' '/flag' 'plain' 'quote"inside' 'trail\' && rc=0 || rc=$?
wineserver -w
[ "$rc" -eq 0 ] || { echo "version 1 ended with status $rc, not 0"; exit 1; }
cmp -s "$installed" "$v2" || { echo "the installer did not replace version 1 with version 2"; exit 1; }
expected=$(printf '%s\n' 'C:\dir with space\file.txt' '/flag' 'plain' 'quote"inside' 'trail\' '--')
actual=$(cat "$logdir/launch-v2.txt" 2>/dev/null || true)
if [ "$actual" != "$expected" ]; then
  echo "version 2 was relaunched with other arguments:"; printf '%s\n' "$actual"; exit 1
fi
ls "$(winepath -u "$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')")" | grep -q '^RUVIA-0.4.0-updater-' || {
  echo "no temporary update directory"; exit 1; }
echo "installer round trip: version 2 relaunched with exactly the arguments of version 1"
