#!/usr/bin/env bash
# Installs what is missing, builds varune and starts it on the demo data.
# Without a display it runs under xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DVARUNE_TESTS=OFF -DVARUNE_BENCH=OFF
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # Nobody can click a dialog on the virtual display: answer them all "no"
  # (no online features) unless told otherwise.
  export VARUNE_AUTO_ANSWER="${VARUNE_AUTO_ANSWER:-no}"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" build/bin/varune "$@"
fi
exec build/bin/varune "$@"
