#!/usr/bin/env bash
# Installs the Debian packages that are missing, builds everything into build/ and runs every test
# there with CTest: the unit tests and the integration tests, which start their own browser, page
# servers and database on loopback.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
cd "$root/build"
ctest --output-on-failure --timeout 900
