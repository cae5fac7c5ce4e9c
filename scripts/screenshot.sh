#!/usr/bin/env bash
# A PNG of the program's window on a virtual display:  scripts/screenshot.sh HOME OUT.png [SECONDS]
# Runs the program with --home HOME under xvfb-run, waits SECONDS (default 5) after its window
# appears, captures the window with ImageMagick's import and closes the program with SIGTERM.
# GRIDSCOPE_BINARY overrides the program (default build/gridscope).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ ${1:-} != --inside ]]; then
  [[ $# -ge 2 ]] || { echo "usage: $0 HOME OUT.png [SECONDS]" >&2; exit 2; }
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" --inside "$@"
fi
home=$2 out=$3 delay=${4:-5}
"${GRIDSCOPE_BINARY:-$root/build/gridscope}" --home "$home" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
id=
for _ in $(seq 100); do
  # Qt also names an unmapped helper window after the program: take the one that is shown.
  for w in $(xwininfo -root -tree | awk '/"Gridscope"/ {print $1}'); do
    xwininfo -id "$w" | grep -q IsViewable && id=$w && break
  done
  [[ -n $id ]] && break
  sleep 0.1
done
[[ -n $id ]] || { echo "screenshot: no Gridscope window" >&2; exit 1; }
sleep "$delay"
import -window "$id" "$out"
kill -TERM "$pid" && wait "$pid" || true
echo "$out"
