#!/usr/bin/env bash
# Configures and builds varune. Usage: scripts/build.sh [--configure-only|--build-only] <build-dir> [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
step=all
case "${1:-}" in
  --configure-only) step=configure; shift ;;
  --build-only) step=build; shift ;;
esac
dir="${1:-build}"
shift || true
if command -v ccache >/dev/null; then
  # One cache outside the checkout, shared by every checkout on the machine
  # (paths are made relative to the checkout); precompiled headers allowed.
  export CCACHE_BASEDIR="$PWD"
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
  # Debug information names the build folder; without hashing it, checkouts
  # (worktrees) share their hits.
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
fi
# One build at a time in a folder. Ninja reads a compile's .d file and
# deletes it; a second ninja running the same compile can find it gone, and
# then keeps no dependencies for the object: no header change rebuilds it
# again, and the program mixes code compiled against old class layouts.
mkdir -p "$dir"
exec 9>"$dir/.build.lock"
if ! flock -n 9; then
  echo "build.sh: waiting for the other build in $dir"
  flock 9
fi
# Removes the objects that ninja keeps no dependencies for (left by two
# builds at once, here or by hand), so that they are compiled again; prints
# how many it removed.
remove_objects_without_deps() {
  local n=0 obj
  [ -f "$dir/build.ninja" ] || { echo 0; return; }
  while IFS= read -r obj; do
    echo "build.sh: $obj has no dependency record; compiling it again" >&2
    rm -f "$dir/$obj"
    n=$((n + 1))
  done < <(ninja -C "$dir" -t deps | sed -n 's/^\(.*\): #deps 0, .*/\1/p')
  echo "$n"
}
if [ "$step" != build ]; then
  cmake -S . -B "$dir" -G Ninja "$@"
fi
if [ "$step" != configure ]; then
  remove_objects_without_deps >/dev/null
  log="$dir/build-output.log"
  if ! cmake --build "$dir" 2>&1 | tee "$log"; then
    # A compiler killed for memory or a full disk fails many jobs at once
    # without a message: say what the machine had, then try once more with
    # two jobs, so a real error shows alone at the end.
    echo "build.sh: the build failed; disk and memory at that moment:"
    df -h "$dir" /tmp || true
    free -m || true
    echo "build.sh: building again with two jobs"
    if ! cmake --build "$dir" -- -j 2 -k 0 2>&1 | tee "$log"; then
      echo "build.sh: the build failed again; its errors:"
      grep -A 12 '^FAILED: ' "$log" | head -80
      exit 1
    fi
  fi
  # A build run by hand in this folder at the same time may have left one.
  if [ "$(remove_objects_without_deps)" != 0 ]; then
    cmake --build "$dir" 2>&1 | tee "$log"
  fi
fi
