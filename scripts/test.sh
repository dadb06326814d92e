#!/usr/bin/env bash
# Installs what the project needs, builds it, and runs the whole test suite: every test of the
# normal build, then the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

bash "$here/scripts/setup.sh" --no-build

cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j "$jobs"
(cd "$here/build" && ctest --output-on-failure -j "$jobs")

cmake -S "$here" -B "$here/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVINDEL_SANITIZE=ON \
  -DKORVINDEL_BUILD_GUI=OFF >/dev/null
cmake --build "$here/build-asan" -j "$jobs" --target unit_tests
(cd "$here/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$here/tests/lsan.supp" \
  ctest --output-on-failure -j "$jobs" -L unit)
