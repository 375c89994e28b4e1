#!/usr/bin/env bash
# Installs what is missing, builds varune and starts it on the demo data.
# Without a display it runs on a virtual X server (Xvfb) of its own, and
# says so on standard error.
#
# Ctrl+C in the terminal reaches varune, which ends through its normal
# shutdown; the X server sits in a session of its own, so it outlives
# varune and is stopped after it. The script exits with varune's status.
#
# --gallery (first argument) starts the gallery, varune-gallery, instead:
# the same game with the showcase of the widget toolkit on top.
#
# --play FILE (first argument) plays the input script FILE (see
# docs/demo-play.md): the game runs on a clock that moves a fixed step
# each frame and the script's keys and clicks come at their frames, so the
# run is the one CI plays, shown in a window.
#
# VARUNE_DEMO_PROGRAM names a program that is built already: nothing is
# installed or built, and that program runs instead (for tests); with
# --gallery, varune-gallery beside it.
set -euo pipefail
cd "$(dirname "$0")/.."

name=varune
if [ "${1:-}" = "--gallery" ]; then
  name=varune-gallery
  shift
elif [ "${1:-}" = "--play" ]; then
  if [ -z "${2:-}" ] || [ ! -r "$2" ]; then
    echo "run-demo: --play needs a readable input script" >&2
    exit 2
  fi
  VARUNE_PLAY="$(realpath "$2")"
  export VARUNE_PLAY
  shift 2
fi
if [ -n "${VARUNE_DEMO_PROGRAM:-}" ]; then
  program="$VARUNE_DEMO_PROGRAM"
  [ "$name" = varune ] || program="$(dirname "$program")/$name"
else
  scripts/install-deps.sh
  # Configured once; later starts only build what changed (the build
  # configures itself again when a CMake file changes).
  options=(-DCMAKE_BUILD_TYPE=Release -DVARUNE_TESTS=OFF -DVARUNE_BENCH=OFF)
  configured=true
  [ -f build/build.ninja ] || configured=false
  for option in CMAKE_BUILD_TYPE:STRING=Release VARUNE_TESTS:BOOL=OFF VARUNE_BENCH:BOOL=OFF; do
    grep -qx "$option" build/CMakeCache.txt 2>/dev/null || configured=false
  done
  if [ "$configured" = false ]; then
    scripts/build.sh --configure-only build "${options[@]}"
  fi
  scripts/build.sh --build-only build
  program="build/bin/$name"
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi

# Nobody can click a dialog on the virtual display: every one is answered
# "no" (no online features), except the safe start after an unclean end
# (dialog 116), which starts the game; varune prints each answer.
export VARUNE_AUTO_ANSWER="${VARUNE_AUTO_ANSWER:-no,116=yes}"

work="$(mktemp -d "${TMPDIR:-/tmp}/varune-demo.XXXXXX")"
server=""
stop_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=""
  fi
}
trap 'stop_server; rm -rf "$work"' EXIT

# A display number that is free, an authorisation cookie for it (as
# xvfb-run makes), and the server, which says on a pipe when it is ready.
export XAUTHORITY="$work/Xauthority"
: >"$XAUTHORITY"
cookie="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
mkfifo "$work/ready"
display=""
for number in $(seq 99 199); do
  [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ] && continue
  xauth -q -f "$XAUTHORITY" add ":$number" . "$cookie"
  setsid Xvfb ":$number" -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -auth "$XAUTHORITY" \
    3>"$work/ready" >"$work/xvfb.log" 2>&1 &
  server=$!
  if read -r -t 30 shown <"$work/ready" && [ "$shown" = "$number" ]; then
    display=":$number"
    break
  fi
  stop_server  # taken meanwhile by another server: the next number
done
if [ -z "$display" ]; then
  echo "run-demo: the virtual X server did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY="$display"
echo "run-demo: no display here: $name runs on a virtual X server of its own ($display), without a window" \
  "you can see; Ctrl+C stops it" >&2

# Ctrl+C is for varune alone; the script waits for it and then stops the
# server. A hang-up or SIGTERM to the script alone waits the same way.
trap ':' INT
trap ':' TERM HUP
status=0
"$program" "$@" || status=$?
exit "$status"
