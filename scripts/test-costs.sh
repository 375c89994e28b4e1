#!/usr/bin/env bash
# Writes tests/test_costs.cmake from the timings CTest kept of a whole run
# (<build-dir>/Testing/Temporary/CTestCostData.txt): the seconds of each test
# that took at least MIN (10) seconds. A fresh build has no timings of its
# own; with these CTest starts the longest tests first (see docs/testing.md).
# Usage: scripts/test-costs.sh [build-dir] [min-seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-test}"
min="${2:-10}"
data="$dir/Testing/Temporary/CTestCostData.txt"
[ -f "$data" ] || { echo "test-costs: no $data (run the tests first)" >&2; exit 1; }
{
  echo "# Seconds of the tests that take longest, from CTest's timings of a whole"
  echo "# run (scripts/test-costs.sh $dir, $(date -u +%F)). Each becomes the test's"
  echo "# COST, so that CTest starts these first; CTest's own timings replace them"
  echo "# after a run in the same build folder. Tests not listed cost 20 (app), 10"
  echo "# or 1 (batched suites)."
  awk -v min="$min" '$0 == "---" { exit } NF == 3 && $3 + 0 >= min { printf "set(\"cost_%s\" %d)\n", $1, $3 + 0.5 }' \
    "$data" | sort -t' ' -k2 -n -r
} > tests/test_costs.cmake
echo "test-costs: $(grep -c '^set' tests/test_costs.cmake) tests in tests/test_costs.cmake"
