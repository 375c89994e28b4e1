#!/usr/bin/env bash
# Configures and builds varune. Usage: scripts/build.sh <build-dir> [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD"
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
fi
cmake -S . -B "$dir" -G Ninja "$@"
cmake --build "$dir"
