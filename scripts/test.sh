#!/usr/bin/env bash
# Builds varune with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test. Usage: scripts/test.sh [--optimised] [ctest options...]
# The steps can also be run one at a time (CI times them):
#   scripts/test.sh [--optimised] --configure | --build | --run [ctest options...]
#   scripts/test.sh [--optimised] --whole [seed]
# --whole runs each test program once as one process, its tests shuffled
# with a fixed seed (7 unless given), several programs at a time: a test
# that leans on one before it, or leaves state for one after it, fails
# there (CTest runs each suite, or eight, in a process of its own). Each
# program's output goes to <build>/whole/<program>.log.
# --optimised does the same with the build players run (Release: -O3, no
# debug information, assertions off) in build-opt/: a fault that only
# optimised code shows, such as a read of an object whose stack slot was
# reused, fails there. CI runs both, the sanitizer build first. Both compile
# with warnings as errors (-DVARUNE_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-test
config=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARUNE_SANITIZE=ON -DVARUNE_BENCH=OFF -DVARUNE_WERROR=ON)
if [ "${1:-}" = "--optimised" ]; then
  dir=build-opt
  config=(-DCMAKE_BUILD_TYPE=Release -DVARUNE_SANITIZE=OFF -DVARUNE_BENCH=OFF -DVARUNE_WERROR=ON)
  shift
fi
step=all
case "${1:-}" in
  --configure | --build | --run | --whole) step="${1#--}"; shift ;;
esac
if [ "$step" = all ] || [ "$step" = configure ]; then
  scripts/build.sh --configure-only "$dir" "${config[@]}"
fi
if [ "$step" = all ] || [ "$step" = build ]; then
  scripts/build.sh --build-only "$dir"
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}"
# Every program the tests run (the tools too) leaves leaks inside system
# libraries to the file, so a display or D-Bus bus of the caller's changes
# nothing.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
if [ "$step" = all ] || [ "$step" = run ]; then
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" "$@"
fi
if [ "$step" = whole ]; then
  seed="${1:-7}"
  mkdir -p "$dir/whole"
  export seed dir
  # One program in the tests' working folder, as CTest runs them.
  one() {
    local name
    name=$(basename "$1")
    if (cd "$dir/tests" && "$1" --gtest_shuffle --gtest_random_seed="$seed") >"$dir/whole/$name.log" 2>&1; then
      echo "whole: $name passed"
    else
      echo "whole: $name FAILED (seed $seed, $dir/whole/$name.log):"
      grep -E '^\[  FAILED  \]|SUMMARY:|ERROR:' "$dir/whole/$name.log" | head -20
      return 1
    fi
  }
  export -f one
  # The largest programs first.
  if ls -S "$PWD/$dir"/bin/tests_* | xargs -P "$(nproc)" -I{} bash -c 'one {}'; then
    echo "whole: every test program passed as one process (seed $seed)"
  else
    echo "whole: a test program failed as one process (seed $seed)"
    exit 1
  fi
fi
