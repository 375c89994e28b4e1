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
  cmake --build "$dir"
fi
