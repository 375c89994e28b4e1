#!/bin/sh
# The generated-floor run with three seeds gives three different dumps, and
# one seed always the same dump.
# usage: floor_seeds.sh BATTLE_SIM SCENARIO
set -eu
sim=$1
scenario=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for seed in 11 12 13; do
  "$sim" --floor --seed "$seed" "$scenario" > "$out/$seed.txt"
done
"$sim" --floor --seed 12 "$scenario" > "$out/12again.txt"
cmp -s "$out/11.txt" "$out/12.txt" && { echo "seeds 11 and 12 give the same dump"; exit 1; }
cmp -s "$out/12.txt" "$out/13.txt" && { echo "seeds 12 and 13 give the same dump"; exit 1; }
cmp -s "$out/11.txt" "$out/13.txt" && { echo "seeds 11 and 13 give the same dump"; exit 1; }
cmp "$out/12.txt" "$out/12again.txt" || { echo "seed 12 gave two dumps"; exit 1; }
echo "three seeds, three dumps; a seed run twice, one dump"
