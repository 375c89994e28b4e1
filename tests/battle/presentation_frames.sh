#!/bin/sh
# The whole battle on the real presentation, drawn headless: battle_sim
# --goldens compares frames 1, 120 and the last with the golden images (2 per
# channel), its dump equals the golden and the log names no operation the
# real presentation does not build. Any build of battle_sim (the sanitizer
# one and the optimised one, both under CTest).
# usage: presentation_frames.sh BATTLE_SIM SCENARIO GOLDEN
set -eu
sim=$1
scenario=$2
golden=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
VARUNE_DEBUG_OUTPUT=1 "$sim" --presentation real --goldens "$scenario" > "$out/dump.txt" 2> "$out/log.txt" || {
  grep "battle_sim:" "$out/log.txt" || tail -n 20 "$out/log.txt"
  exit 1
}
diff -u "$golden" "$out/dump.txt"
if grep -q "not built yet: interface_t" "$out/log.txt"; then
  echo "the real presentation logged an operation it does not build:"
  grep "not built yet: interface_t" "$out/log.txt"
  exit 1
fi
echo "the dump and the frames equal the goldens ($sim)"
