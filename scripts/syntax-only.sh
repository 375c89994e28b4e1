#!/usr/bin/env bash
# Compiler launcher of the clang check (scripts/fuzz.sh --check): the compiler
# only parses the file, and the object it was asked for is written empty so
# that ninja's graph stays whole. Nothing built this way can be linked.
out=""
prev=""
for arg in "$@"; do
  [ "$prev" = -o ] && out="$arg"
  prev="$arg"
done
"$@" -fsyntax-only || exit $?
if [ -n "$out" ]; then : > "$out"; fi
