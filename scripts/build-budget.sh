#!/usr/bin/env bash
# Compile time per target of a build, from ninja's log, in seconds per 1,000
# lines of the target's sources. The budget is relative, so that it holds on a
# fast machine and a loaded one alike: a library or test program (of at least
# 500 lines) may cost at most VARUNE_BUILD_BUDGET (2.5) times the median cost
# per line of the build. One over budget is flagged and the script exits with 1.
# Times are wall time per compile job; ccache hits make them small.
# Usage: scripts/build-budget.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-test}"
log="$dir/.ninja_log"
[ -f "$log" ] || { echo "build-budget: no $log"; exit 0; }
factor="${VARUNE_BUILD_BUDGET:-2.5}"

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

# The objects the build has now (the log keeps those of earlier builds too).
ninja -C "$dir" -t targets all 2>/dev/null | sed -n 's/^\(.*\.o\): .*_COMPILER.*/\1/p' > "$dir/.build-budget.objects"
# Last entry per current object; the target is the "<name>.dir" folder of it.
awk -F'\t' 'FILENAME != ARGV[2] { current[$0] = 1; next }
  FNR > 1 && ($4 in current) { ms[$4] = $2 - $1 }
  END { for (o in ms) { n = split(o, p, "/"); for (i = 1; i <= n; ++i) if (p[i] ~ /\.dir$/) { t = p[i]; sub(/\.dir$/, "", t); s[t] += ms[o]; c[t]++ } }
        for (t in s) printf "%s %d %d\n", t, s[t], c[t] }' "$dir/.build-budget.objects" "$log" | sort -k2,2nr > "$dir/.build-budget.tmp"
rm -f "$dir/.build-budget.objects"

rows="$dir/.build-budget.rows"
: > "$rows"
while read -r t ms files; do
  echo "$t $ms $files $(lines_of "$t")" >> "$rows"
done < "$dir/.build-budget.tmp"
rm -f "$dir/.build-budget.tmp"
median=$(awk '$4 >= 500 { print $2 / $4 }' "$rows" | sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }')

over=0 total=0
printf '== compile time per target (%s); budget %s x the median %.1f s/kline ==\n' "$dir" "$factor" "$median"
printf '  %-22s %8s %6s %8s %10s\n' target seconds files lines "s/kline"
while read -r t ms files lines; do
  total=$((total + ms))
  flag=""
  per="-"
  if [ "$lines" -gt 0 ]; then
    per=$(awk -v ms="$ms" -v l="$lines" 'BEGIN { printf "%.1f", ms / l }')
    if [ "$lines" -ge 500 ] && awk -v p="$per" -v m="$median" -v f="$factor" 'BEGIN { exit !(p > f * m) }'; then
      flag="  OVER BUDGET"
      over=1
    fi
  fi
  printf '  %-22s %8.1f %6d %8d %10s%s\n' "$t" "$(awk -v ms="$ms" 'BEGIN { print ms / 1000 }')" "$files" "$lines" "$per" "$flag"
done < "$rows"
rm -f "$rows"
printf '  %-22s %8.1f\n' total "$(awk -v ms="$total" 'BEGIN { print ms / 1000 }')"
exit $over
