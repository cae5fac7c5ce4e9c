#!/usr/bin/env bash
# Whole-run speed bench: Gridscope, a Puppeteer script and a bare CDP client walk the same generated
# pages on loopback, interleaved over several rounds. Prints the medians, the ratios, the start-up
# times and Gridscope's peak memory. Not part of the test run.
#
#   scripts/bench.sh [--pages N] [--rounds R] [--extra-args "SWITCHES"] [--keep]
#
# Needs node and npm; installs puppeteer-core and ws into build/bench-node (never a browser: all
# three use /usr/bin/chromium) and builds gridscope when it is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -x "$root/build/gridscope" ]; then
  "$root/scripts/build.sh" gridscope
fi
node_dir="$root/build/bench-node"
if ! cmp -s "$root/bench/wholerun/package.json" "$node_dir/package.json" || [ ! -d "$node_dir/node_modules/puppeteer-core" ]; then
  mkdir -p "$node_dir"
  cp "$root/bench/wholerun/package.json" "$node_dir/package.json"
  (cd "$node_dir" && PUPPETEER_SKIP_DOWNLOAD=1 npm install --no-audit --no-fund --loglevel=error)
fi
exec python3 "$root/bench/wholerun/bench.py" --gridscope "$root/build/gridscope" \
  --node-modules "$node_dir/node_modules" "$@"
