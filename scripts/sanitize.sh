#!/usr/bin/env bash
# Builds the unit tests with AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/) and with
# ThreadSanitizer (build-tsan/) and runs them; any report fails the run. Arguments choose the
# kinds (asan, tsan); without any, both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# ccache hits across checkouts in different folders.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
kinds=("$@")
[ ${#kinds[@]} -eq 0 ] && kinds=(asan tsan)
for kind in "${kinds[@]}"; do
  option=GRIDSCOPE_${kind^^}
  dir="$root/build-$kind"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -D"$option"=ON \
    -DGRIDSCOPE_BENCHMARKS=OFF >/dev/null
  cmake --build "$dir" -j"$(nproc)" --target unit_tests
  echo "== unit tests under $kind"
  "$dir/tests/unit_tests" --gtest_brief=1
done
