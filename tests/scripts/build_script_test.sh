#!/usr/bin/env bash
# scripts/build.sh over a scratch CMake project: an object that ninja keeps
# no dependencies for (what two builds at once in one folder leave) is
# compiled again, and a second build in the folder waits for the first.
# Usage: build_script_test.sh <checkout> <scratch folder>
set -euo pipefail
root=$1
work=$2
rm -rf "$work"
mkdir -p "$work/src"
src=$work/src
bld=$work/build
fail() { echo "FAIL: $*"; exit 1; }
# Ninja's output is read whole before it is searched: `ninja ... | grep -q`
# under pipefail fails when grep stops reading while ninja still writes.
ninja_says() { local out; out=$(ninja -C "$bld" "$@") || return 1; grep -q -- "$pattern" <<<"$out"; }

cat >"$src/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.25)
project(scratch CXX)
add_executable(value value.cpp)
CM
cat >"$src/value.cpp" <<'CPP'
#include <cstdio>
#include "value.h"
int main() { std::printf("%d\n", kValue); }
CPP
set_value() { echo "constexpr int kValue = $1;" >"$src/value.h"; }
# The compiler's .d file is deleted while $work/drop exists, as the second
# ninja of two running the same compile does.
cat >"$work/launch.sh" <<'SH'
#!/usr/bin/env bash
dep=
prev=
for a in "$@"; do
  [ "$prev" = -MF ] && dep=$a
  prev=$a
done
"$@" || exit
if [ -e "$(dirname "$0")/drop" ] && [ -n "$dep" ]; then rm -f "$dep"; fi
SH
chmod +x "$work/launch.sh"

set_value 1
cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER="$work/launch.sh" >/dev/null
touch "$work/drop"
cmake --build "$bld" >/dev/null
rm "$work/drop"
pattern='#deps 0' ninja_says -t deps || fail "the scratch object kept its dependencies"
set_value 2
# The fault itself: ninja sees nothing to do after the header changed.
pattern='no work to do' ninja_says -n || fail "ninja rebuilt an object without dependencies"

out=$(cd "$root" && scripts/build.sh --build-only "$bld" 2>&1) || fail "build.sh failed: $out"
grep -q 'has no dependency record' <<<"$out" || fail "build.sh did not name the object: $out"
[ "$("$bld/value")" = 2 ] || fail "the object was not compiled again: $("$bld/value")"
pattern='#deps 0' ninja_says -t deps && fail "the object still has no dependencies"
set_value 3
(cd "$root" && scripts/build.sh --build-only "$bld" >/dev/null 2>&1) || fail "second build failed"
[ "$("$bld/value")" = 3 ] || fail "a header change did not reach the program"

# A build while another holds the folder waits for it.
exec 8>"$bld/.build.lock"
flock 8
set_value 4
# The background build must not inherit the held lock.
(exec 8>&-; cd "$root" && scripts/build.sh --build-only "$bld" >"$work/waiting.log" 2>&1) &
waiter=$!
sleep 1
kill -0 "$waiter" 2>/dev/null || fail "build.sh did not wait: $(cat "$work/waiting.log")"
[ "$("$bld/value")" = 3 ] || fail "build.sh built while the folder was held"
grep -q 'waiting for the other build' "$work/waiting.log" || fail "build.sh did not say it waits"
exec 8>&-
wait "$waiter" || fail "the waiting build failed: $(cat "$work/waiting.log")"
[ "$("$bld/value")" = 4 ] || fail "the waiting build did not build"
echo "build.sh: passed"
