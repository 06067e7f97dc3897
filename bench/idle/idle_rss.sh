#!/usr/bin/env bash
# Idle memory of the program without a window, as the service starts it:
# `ombrix-desktop --headless`, which becomes the program built without the
# UI, against the baseline of the same start run in the window's binary (a
# copy with no headless program beside it, so it falls back to running here).
# Each starts in the network sandbox with no display, a fresh home and an
# empty store, and is read (VmRSS, Pss) after SETTLE seconds of idling.
#
#   idle_rss.sh BUILD_DIR [SETTLE]
set -euo pipefail
build="$(cd "$1" && pwd)"
settle="${2:-10}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/alone"
cp "$build/src/ombrix-desktop" "$work/alone/"

"$root/scripts/lan-sandbox" bash -c '
  settle=$1 work=$2; shift 2
  unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS
  measure() {
    local label=$1 program=$2 home="$work/home-$1"
    mkdir -p "$home/runtime"; chmod 700 "$home/runtime"
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
      XDG_RUNTIME_DIR="$home/runtime" "$program" --headless >"$work/$label.log" 2>&1 &
    local pid=$!
    for _ in $(seq 200); do grep -q "start server at" "$work/$label.log" && break; sleep 0.1; done
    grep -q "start server at" "$work/$label.log" || { cat "$work/$label.log"; kill "$pid"; exit 1; }
    sleep "$settle"
    local rss pss widgets=no
    rss=$(awk "/^VmRSS:/ {print \$2}" "/proc/$pid/status")
    pss=$(awk "/^Pss:/ {print \$2}" "/proc/$pid/smaps_rollup")
    grep -q libQt6Widgets "/proc/$pid/maps" && widgets=yes
    awk -v l="$label" -v r="$rss" -v p="$pss" -v w="$widgets" -v e="$(readlink "/proc/$pid/exe")" \
      "BEGIN { printf \"%-10s VmRSS %6.1f MiB  Pss %5.1f MiB  Widgets mapped: %-3s  %s\\n\", l, r / 1024, p / 1024, w, e }"
    echo "$rss" >"$work/$label.rss"
    kill "$pid"; wait "$pid" || true
  }
  measure in-process "$work/alone/ombrix-desktop"
  measure exec "$1"
  awk -v a="$(cat "$work/exec.rss")" -v b="$(cat "$work/in-process.rss")" "BEGIN { printf \"exec / in-process VmRSS: %.3f\\n\", a / b }"
' sandbox "$settle" "$work" "$build/src/ombrix-desktop"
