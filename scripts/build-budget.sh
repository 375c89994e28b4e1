#!/usr/bin/env bash
# Compile time per target of a build, from ninja's log, against a budget in
# seconds per 1,000 lines of the target's sources. A target over budget is
# flagged and the script exits with 1. Times are wall time per compile job:
# ccache hits make them small, a loaded machine large.
# Usage: scripts/build-budget.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-test}"
log="$dir/.ninja_log"
[ -f "$log" ] || { echo "build-budget: no $log"; exit 0; }
# Budgets (s per 1,000 lines on one core of the CI machine), with room for a
# loaded machine: libraries -O1 -g1, tests -O0 with precompiled headers.
lib_budget="${VARUNE_LIB_BUDGET:-25}"
test_budget="${VARUNE_TEST_BUDGET:-40}"

lines_of() {  # source lines of a target's folder
  local t=$1 folder
  case "$t" in
    tests_*) folder="tests/${t#tests_}" ;;
    fuzz_*) folder="fuzz/${t#fuzz_}.cpp" ;;
    test_support) folder="tests/support" ;;
    tools_common) folder="tools/common" ;;
    *) if [ -d "$t" ]; then folder="$t"; elif [ -d "tools/$t" ]; then folder="tools/$t"; else folder=""; fi ;;
  esac
  if [ -z "$folder" ] || [ ! -e "$folder" ]; then echo 0; return; fi
  find "$folder" \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 | xargs -0 cat 2>/dev/null | wc -l
}

# Last entry per output; the target is the "<name>.dir" folder of the object.
awk -F'\t' 'NR > 1 && $4 ~ /\.dir\// { ms[$4] = $2 - $1 }
  END { for (o in ms) { n = split(o, p, "/"); for (i = 1; i <= n; ++i) if (p[i] ~ /\.dir$/) { t = p[i]; sub(/\.dir$/, "", t); s[t] += ms[o]; c[t]++ } }
        for (t in s) printf "%s %d %d\n", t, s[t], c[t] }' "$log" | sort -k2,2nr > "$dir/.build-budget.tmp"

over=0 total=0
printf '== compile time per target (%s) ==\n' "$dir"
printf '  %-22s %8s %6s %8s %10s\n' target seconds files lines "s/kline"
while read -r t ms files; do
  lines=$(lines_of "$t")
  total=$((total + ms))
  budget=$lib_budget
  case "$t" in tests_* | test_support) budget=$test_budget ;; esac
  flag=""
  if [ "$lines" -gt 0 ]; then
    per=$(awk -v ms="$ms" -v l="$lines" 'BEGIN { printf "%.1f", ms / l }')
    if awk -v p="$per" -v b="$budget" 'BEGIN { exit !(p > b) }'; then flag="  OVER BUDGET ($budget)"; over=1; fi
  else
    per="-"
  fi
  printf '  %-22s %8.1f %6d %8d %10s%s\n' "$t" "$(awk -v ms="$ms" 'BEGIN { print ms / 1000 }')" "$files" "$lines" "$per" "$flag"
done < "$dir/.build-budget.tmp"
rm -f "$dir/.build-budget.tmp"
printf '  %-22s %8.1f\n' total "$(awk -v ms="$total" 'BEGIN { print ms / 1000 }')"
exit $over
