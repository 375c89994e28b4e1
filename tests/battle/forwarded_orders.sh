#!/bin/sh
# A golden made on the recording presentation alone, run again with every
# call passed on to the real presentation: the order lines stay the same
# (the call, screen, radar, control and sound lines are left out of both:
# they come from the recording's own records and screens; so is the count
# of the battle's script requests, which the real presentation queues on
# the battle and the recording keeps to itself).
# usage: forwarded_orders.sh BATTLE_SIM GOLDEN ARGS...
set -eu
sim=$1
golden=$2
shift 2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
drop='^  (\| |call |frames |script |radar |screens closed |in control |sound )'
VARUNE_DEBUG_OUTPUT=1 "$sim" --presentation real "$@" > "$out/run.txt" 2> "$out/log.txt" || { cat "$out/log.txt"; exit 1; }
requests='s/^  requests [0-9]+ boxes /  requests - boxes /'
grep -Ev "$drop" "$golden" | sed -E "$requests" > "$out/want.txt" || true
grep -Ev "$drop" "$out/run.txt" | sed -E "$requests" > "$out/got.txt" || true
diff -u "$out/want.txt" "$out/got.txt"
if tr -d "\r" < "$out/log.txt" | grep -q "not built yet: interface_t"; then
  echo "the real presentation logged an operation it does not build:"
  tr -d "\r" < "$out/log.txt" | grep "not built yet: interface_t"
  exit 1
fi
echo "order lines kept: $(wc -l < "$out/got.txt") lines"
