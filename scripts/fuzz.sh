#!/usr/bin/env bash
# Builds every fuzz target with clang and libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each one with its seed
# corpus fuzz/corpus/<target>/.
#
#   scripts/fuzz.sh [--seconds N] [--jobs J] [target...]   N seconds per target (60)
#   scripts/fuzz.sh --smoke                                 a few seconds each, about a minute in all
#   scripts/fuzz.sh --check                                 clang only parses: libraries, tools, targets,
#                                                           benchmarks, and each battle header on its own
#
# Targets run J at a time (default: the processors this process may use).
# New inputs go to build-fuzz/corpus/<target>/, crash inputs to
# build-fuzz/artifacts/<target>/, the output to build-fuzz/logs/<target>.log
# and each target's runs and coverage to build-fuzz/logs/summary.txt (each run
# appends); the checkout is left as it was. Fails when a target does not build or
# when one crashes, leaks, hangs or runs out of memory. The smoke pass
# builds without optimisation and with AddressSanitizer alone, which is
# quicker to build, in build-fuzz-smoke/. VARUNE_FUZZ_CMAKE_ARGS adds options
# to the configure. The check (CI's) builds nothing: clang parses every
# source of that build in build-fuzz-check/, warnings as errors, so that
# what only clang refuses or warns of is found without the cost of the
# libFuzzer build; the gcc build runs each target's seeds and random inputs
# under CTest.
set -euo pipefail

# All in one function, which bash reads whole before it runs: the script can
# be edited while a long run goes on.
main() {
cd "$(dirname "$0")/.."
root="$PWD"

seconds=60
jobs=$(nproc)
smoke=0
check=0
only=()
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) smoke=1 ;;
    --check) check=1 ;;
    --seconds) seconds="$2"; shift ;;
    --seconds=*) seconds="${1#*=}" ;;
    --jobs) jobs="$2"; shift ;;
    --jobs=*) jobs="${1#*=}" ;;
    -h|--help) sed -n '2,23p' "$0"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) only+=("$1") ;;
  esac
  shift
done

targets=()
if [ ${#only[@]} -gt 0 ]; then
  targets=("${only[@]}")
else
  for src in fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
[ ${#targets[@]} -gt 0 ] || { echo "fuzz.sh: no targets" >&2; exit 2; }
dir="$root/build-fuzz"
opt="-O1"
sanitizers="address,undefined"
if [ "$smoke" = 1 ]; then
  dir="$root/build-fuzz-smoke"
  opt="-O0"
  sanitizers="address"
  # About 50 seconds of running in all: rounds of J targets side by side,
  # 2 to 10 seconds each.
  rounds=$(( (${#targets[@]} + jobs - 1) / jobs ))
  seconds=$(( 50 / rounds ))
  [ "$seconds" -le 10 ] || seconds=10
  [ "$seconds" -ge 2 ] || seconds=2
fi

for tool in clang clang++; do
  command -v "$tool" >/dev/null || { echo "fuzz.sh: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$root"
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
fi

if [ "$check" = 1 ]; then
  dir="$root/build-fuzz-check"
  launcher="$root/scripts/syntax-only.sh"
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja \
    -DVARUNE_FUZZ=ON -DVARUNE_TESTS=OFF -DVARUNE_BENCH=ON -DVARUNE_SANITIZE=OFF -DVARUNE_HEADER_CHECK=ON -DVARUNE_WERROR=ON \
    -DCMAKE_BUILD_TYPE=Fuzz -DCMAKE_C_FLAGS="-O0 -g0" -DCMAKE_CXX_FLAGS="-O0 -g0" \
    -DCMAKE_C_COMPILER_LAUNCHER="$launcher" -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" \
    ${VARUNE_FUZZ_CMAKE_ARGS:-} >/dev/null
  # Every object but the game's and the gallery's, which wait for the demo
  # archive (made by linked tools); the benchmarks' too, which no CI run
  # builds otherwise.
  mapfile -t objects < <(ninja -C "$dir" -t targets all |
    sed -n 's/^\(.*\.o\): \(C\|CXX\)_COMPILER.*/\1/p' | grep -v -e '/varune\.dir/' -e '/varune-gallery\.dir/')
  [ ${#objects[@]} -gt 0 ] || { echo "fuzz.sh: the check found nothing to parse" >&2; exit 1; }
  ninja -C "$dir" -j "$jobs" "${objects[@]}"
  echo "fuzz: clang parsed ${#objects[@]} translation units without an error"
  return 0
fi

# Cheap flags: the libraries get coverage and the sanitizers (the smoke pass
# AddressSanitizer alone) without debug information; the targets add the
# libFuzzer main. A crash input replays with debug information through the
# random driver of the normal build: build-test/bin/fuzz_<target> <input>.
flags="$opt -g0 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,$sanitizers -fno-sanitize-recover=all"
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja \
  -DVARUNE_FUZZ=ON -DVARUNE_TESTS=OFF -DVARUNE_BENCH=OFF -DVARUNE_SANITIZE=OFF \
  -DCMAKE_BUILD_TYPE=Fuzz \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=$sanitizers" ${VARUNE_FUZZ_CMAKE_ARGS:-} >/dev/null
build=()
for t in "${targets[@]}"; do build+=("fuzz_$t"); done
cmake --build "$dir" --target "${build[@]}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:intercept_tls_get_addr=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
mkdir -p "$dir/logs"

run_one() {
  local t="$1"
  local corpus="$dir/corpus/$t" seeds="$root/fuzz/corpus/$t" artifacts="$dir/artifacts/$t/"
  mkdir -p "$corpus" "$artifacts"
  local args=("$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  # The working folder is the build's, so that nothing a target writes
  # lands in the checkout.
  (cd "$dir" && "$dir/bin/fuzz_$t" "${args[@]}" -max_total_time="$seconds" -timeout=25 \
    -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$artifacts") >"$dir/logs/$t.log" 2>&1
}

# What the run found, also kept in logs/summary.txt (each run appends).
summary="$dir/logs/summary.txt"
report() { echo "$*"; echo "$*" >>"$summary"; }
report "fuzz: $(date '+%F %T'), ${#targets[@]} targets, $seconds s each, $jobs at a time"
failed=()
pids=()
names=()
wait_one() {
  local pid="${pids[0]}" t="${names[0]}"
  pids=("${pids[@]:1}")
  names=("${names[@]:1}")
  if wait "$pid"; then
    local units cov
    units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/logs/$t.log" | tail -1)
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$dir/logs/$t.log" | tail -1)
    report "$(printf 'fuzz: %-14s ok   %10s runs  %s  corpus %s' "$t" "${units:-?}" "${cov:-cov: ?}" \
      "$(find "$dir/corpus/$t" -type f | wc -l)")"
  else
    failed+=("$t")
    report "fuzz: $t FAILED (${dir#$root/}/logs/$t.log; input in ${dir#$root/}/artifacts/$t/):"
    grep -E "ERROR|SUMMARY|Test unit written|==[0-9]+==" "$dir/logs/$t.log" | head -20 || tail -20 "$dir/logs/$t.log"
  fi
}
for t in "${targets[@]}"; do
  run_one "$t" &
  pids+=("$!")
  names+=("$t")
  if [ ${#pids[@]} -ge "$jobs" ]; then wait_one; fi
done
while [ ${#pids[@]} -gt 0 ]; do wait_one; done

if [ ${#failed[@]} -gt 0 ]; then
  report "fuzz: ${#failed[@]} of ${#targets[@]} targets failed: ${failed[*]}"
  exit 1
fi
report "fuzz: all ${#targets[@]} targets ran without a fault"
}

main "$@"
