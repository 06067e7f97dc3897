#!/usr/bin/env bash
# The "hostile neighbour": a paired phone's heartbeat and 3 MB upload timed on
# a quiet server and again while strangers stream hostile bodies and try to
# hold 300 idle connections, in the same run; and the server's peak memory.
# Loopback only (127.0.0.1-4). Build first (scripts/build).
#
#   bench/http/hostile.sh [ROUNDS]     requests of each kind per phase (default 100)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${OMBRIX_BUILD_DIR:-$repo/build}"
rounds="${1:-100}"
server="$build/bench/http/bench_hostile_server"
client="$build/bench/http/bench_hostile_client"
for program in "$server" "$client"; do
  [ -x "$program" ] || { echo "hostile.sh: $program is missing; build first" >&2; exit 1; }
done

work="$(mktemp -d "${OMBRIX_BENCH_TMP:-${TMPDIR:-/tmp}}/ombrix-bench-hostile.XXXXXX")"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$server" --root "$work" --lifetime 900 >"$work/port" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.05; done
port="$(head -n 1 "$work/port")"
[ -n "$port" ] || { cat "$work/server.log" >&2; exit 1; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
figures="$("$client" "$port" "$rounds")"
peak_kib="$(awk '/^VmHWM:/ { print $2 }' "/proc/$server_pid/status")"
echo "$figures"
echo "$figures" | awk -v peak="$peak_kib" '
  $1 == "quiet" { qp = $3; qu = $7 }
  $1 == "attacked" { ap = $3; au = $7 }
  END {
    printf "ping attacked/quiet: %.2fx  upload attacked/quiet: %.2fx  (target <= 1.5x: %s)\n",
           ap / qp, au / qu, (ap / qp <= 1.5 && au / qu <= 1.5 ? "met" : "MISSED")
    printf "server peak RSS: %.1f MiB (target <= 150 MiB: %s)\n", peak / 1024, (peak / 1024 <= 150 ? "met" : "MISSED")
  }'
