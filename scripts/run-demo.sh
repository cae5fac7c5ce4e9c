#!/usr/bin/env bash
# Builds Gridscope and runs the bundled demo: a copy of demo/ as the program's home, the demo
# page served on loopback, the page opened, its table extracted, the program ending by itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" gridscope

home="$root/build/demo-home"
rm -rf "$home" && mkdir -p "$home"
cp -r "$root/demo/." "$home/"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
sed -i "s/@PORT@/$port/" "$home/cmd.txt"
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$home/site" >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT

"$root/build/gridscope" --home "$home"
echo
echo "Log:        $home/log/$(date +%Y%m%d).txt"
echo "Table data: $home/log/$(date +%Y%m%d)_data.txt"
cat "$home/log/$(date +%Y%m%d)_data.txt"
