#!/usr/bin/env bash
# The headless battle of presentation_demo from an optimised build: builds
# battle_sim alone in a Release folder (default build-opt; tests on, benches
# off) and checks that its dump and its drawn frames equal the goldens that
# the sanitizer build's tests compare with. CI builds the sanitizer build
# only; run this by hand after changing the battle or the presentation.
# usage: scripts/check-optimised-battle.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-opt}"
if [ ! -f "$dir/CMakeCache.txt" ]; then
  scripts/build.sh --configure-only "$dir" -DCMAKE_BUILD_TYPE=Release -DVARUNE_BENCH=OFF
fi
if command -v ccache >/dev/null; then
  # The cache that scripts/build.sh shares between checkouts.
  export CCACHE_BASEDIR="$PWD" CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
fi
cmake --build "$dir" --target battle_sim
sh tests/battle/presentation_frames.sh "$dir/bin/battle_sim" tests/fixtures/battle/scenarios/presentation_demo.txt \
  tests/battle/golden/presentation_demo.txt
