#!/usr/bin/env bash
# Runs CI's phases one after another and prints the time each took, also when
# one fails: package install, configure, build, tests, the clang check of the
# fuzz build (scripts/fuzz.sh --check), and the check that the tests left the
# checkout clean. Then the build's compile time
# per library from ninja's log, against each library's budget.
# Usage: scripts/ci-time.sh [--no-install]
set -uo pipefail
cd "$(dirname "$0")/.."
install=1
[ "${1:-}" = "--no-install" ] && install=0

names=() secs=() results=()
summary() {
  echo
  echo "== CI phases (wall time, $(nproc) cores) =="
  local total=0 i
  for i in "${!names[@]}"; do
    printf '  %-12s %6ss  %s\n' "${names[$i]}" "${secs[$i]}" "${results[$i]}"
    total=$((total + secs[i]))
  done
  printf '  %-12s %6ss\n' total "$total"
  if [ -f build-test/.ninja_log ]; then
    echo
    scripts/build-budget.sh build-test || true
  fi
}
trap summary EXIT

phase() {
  local name=$1 start rc
  shift
  echo "== $name: $*"
  start=$(date +%s)
  "$@"
  rc=$?
  names+=("$name")
  secs+=($(($(date +%s) - start)))
  if [ $rc -eq 0 ]; then results+=(ok); else results+=("FAILED ($rc)"); fi
  if [ $rc -ne 0 ]; then exit $rc; fi
}

if [ $install -eq 1 ]; then phase install scripts/install-deps.sh --ci; fi
phase configure scripts/test.sh --configure
phase build scripts/test.sh --build
phase tests scripts/test.sh --run
if [ -x scripts/fuzz.sh ]; then phase fuzz-check scripts/fuzz.sh --check; fi
if [ -x scripts/check-clean-tree.sh ]; then phase clean-tree scripts/check-clean-tree.sh; fi
