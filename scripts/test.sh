#!/usr/bin/env bash
# Builds varune with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test. Usage: scripts/test.sh [ctest options...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARUNE_SANITIZE=ON -DVARUNE_BENCH=OFF
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
ctest --test-dir build-test --output-on-failure -j "$(nproc)" "$@"
