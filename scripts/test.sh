#!/usr/bin/env bash
# Builds varune with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test. Usage: scripts/test.sh [--optimised] [ctest options...]
# The steps can also be run one at a time (CI times them):
#   scripts/test.sh [--optimised] --configure | --build | --run [ctest options...]
# --optimised does the same with the build players run (Release: -O3, no
# debug information, assertions off) in build-opt/: a fault that only
# optimised code shows, such as a read of an object whose stack slot was
# reused, fails there. CI runs both, the sanitizer build first.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-test
config=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARUNE_SANITIZE=ON -DVARUNE_BENCH=OFF)
if [ "${1:-}" = "--optimised" ]; then
  dir=build-opt
  config=(-DCMAKE_BUILD_TYPE=Release -DVARUNE_SANITIZE=OFF -DVARUNE_BENCH=OFF)
  shift
fi
step=all
case "${1:-}" in
  --configure | --build | --run) step="${1#--}"; shift ;;
esac
if [ "$step" = all ] || [ "$step" = configure ]; then
  scripts/build.sh --configure-only "$dir" "${config[@]}"
fi
if [ "$step" = all ] || [ "$step" = build ]; then
  scripts/build.sh --build-only "$dir"
fi
if [ "$step" = all ] || [ "$step" = run ]; then
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}"
  # Every program the tests run (the tools too) leaves leaks inside system
  # libraries to the file, so a display or D-Bus bus of the caller's changes
  # nothing.
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
  export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" "$@"
fi
