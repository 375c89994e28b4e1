#!/bin/sh
# The whole battle on the real presentation: its dump equals the golden, a
# second run gives the same bytes, and the log names no operation the real
# presentation does not build.
# usage: presentation_demo.sh BATTLE_SIM SCENARIO GOLDEN
set -eu
sim=$1
scenario=$2
golden=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
VARUNE_DEBUG_OUTPUT=1 "$sim" --presentation real "$scenario" > "$out/1.txt" 2> "$out/log.txt" || { cat "$out/log.txt"; exit 1; }
diff -u "$golden" "$out/1.txt"
VARUNE_DEBUG_OUTPUT=1 "$sim" --presentation real "$scenario" > "$out/2.txt" 2>> "$out/log.txt"
cmp "$out/1.txt" "$out/2.txt" || { echo "a second run gave another dump"; exit 1; }
if grep -q "not built yet: interface_t" "$out/log.txt"; then
  echo "the real presentation logged an operation it does not build:"
  grep "not built yet: interface_t" "$out/log.txt"
  exit 1
fi
echo "the dump equals the golden, twice"
