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
if [ "$step" != build ]; then
  cmake -S . -B "$dir" -G Ninja "$@"
fi
if [ "$step" != configure ]; then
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
fi
