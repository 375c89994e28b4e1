#!/usr/bin/env bash
# Runs CI's phases one after another and prints the time each took, also when
# one fails: package install, configure, build and tests of the sanitizer
# build, then build and tests of the optimised build (scripts/test.sh
# --optimised, which also checks the headless battle's drawn frames against
# their goldens), the clang check of the fuzz build (scripts/fuzz.sh
# --check), and the check that the tests left the checkout clean. Then the
# sanitizer build's compile time per library from ninja's log, against each
# library's budget.
# Usage: scripts/ci-time.sh [--no-install]
set -uo pipefail
cd "$(dirname "$0")/.."
install=1
[ "${1:-}" = "--no-install" ] && install=0

names=() secs=() cpus=() results=()
summary() {
  echo
  echo "== CI phases (wall time; processor time of the phase's processes, $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)) =="
  local total=0 cpu_total=0 i
  for i in "${!names[@]}"; do
    printf '  %-12s %6ss %7ss cpu  %s\n' "${names[$i]}" "${secs[$i]}" "${cpus[$i]}" "${results[$i]}"
    total=$((total + secs[i]))
    cpu_total=$((cpu_total + cpus[i]))
  done
  printf '  %-12s %6ss %7ss cpu\n' total "$total" "$cpu_total"
  if [ -f build-test/.ninja_log ]; then
    echo
    scripts/build-budget.sh build-test || true
  fi
}
trap summary EXIT

# The user and system time of this shell's finished children, in seconds:
# on a loaded machine it tells the work of a phase where its wall time
# cannot.
children_cpu() {
  local stat
  stat=$(sed 's/^.*) //' "/proc/$$/stat")
  set -- $stat
  echo $(((${14} + ${15}) / $(getconf CLK_TCK)))
}

phase() {
  local name=$1 start cpu_start rc
  shift
  echo "== $name: $*"
  start=$(date +%s)
  cpu_start=$(children_cpu)
  "$@"
  rc=$?
  names+=("$name")
  secs+=($(($(date +%s) - start)))
  cpus+=($(($(children_cpu) - cpu_start)))
  if [ $rc -eq 0 ]; then results+=(ok); else results+=("FAILED ($rc)"); fi
  if [ $rc -ne 0 ]; then exit $rc; fi
}

if [ $install -eq 1 ]; then phase install scripts/install-deps.sh --ci; fi
phase configure scripts/test.sh --configure
phase build scripts/test.sh --build
phase tests scripts/test.sh --run
phase opt-config scripts/test.sh --optimised --configure
phase opt-build scripts/test.sh --optimised --build
phase opt-tests scripts/test.sh --optimised --run
if [ -x scripts/fuzz.sh ]; then phase fuzz-check scripts/fuzz.sh --check; fi
if [ -x scripts/check-clean-tree.sh ]; then phase clean-tree scripts/check-clean-tree.sh; fi
