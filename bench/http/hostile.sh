#!/usr/bin/env bash
# The hostile network: a paired phone's heartbeat and 3 MB upload, a lapsed
# phone coming back and a new phone asking to pair, timed on a quiet server
# and again under each attack — strangers streaming hostile bodies and holding
# idle connections; many addresses holding the strangers' share of
# connections; a flood of heartbeats with made-up UUIDs; all of them at once —
# in the same run; and the server's peak memory.
#
# Everything runs inside scripts/lan-sandbox, a network namespace of its own:
# the script puts the clients' addresses (198.51.100.3-173) on its lan0, so
# no packet ever reaches the host's network. Build first (scripts/build).
#
#   bench/http/hostile.sh [ROUNDS [PHASE...]]
#     ROUNDS: the paired phone's rounds per phase (default 100);
#     PHASE: bodies, pool, flood, all (default: each in turn)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
if [ "${OMBRIX_LAN_SANDBOX:-}" != "1" ]; then
  exec "$repo/scripts/lan-sandbox" "$0" "$@"
fi

build="${OMBRIX_BUILD_DIR:-$repo/build}"
rounds="${1:-100}"
shift || true
server="$build/bench/http/bench_hostile_server"
client="$build/bench/http/bench_hostile_client"
for program in "$server" "$client"; do
  [ -x "$program" ] || { echo "hostile.sh: $program is missing; build first" >&2; exit 1; }
done

# The namespace's own interface only; the host's are not visible from here.
for last in $(seq 3 173); do ip addr add "198.51.100.$last/24" dev lan0; done
# Many short connections from few addresses: ports come back quickly.
ulimit -n 8192 2>/dev/null || true

work="$(mktemp -d "${OMBRIX_BENCH_TMP:-${TMPDIR:-/tmp}}/ombrix-bench-hostile.XXXXXX")"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$server" --root "$work" --lifetime 1200 >"$work/port" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.05; done
port="$(head -n 1 "$work/port")"
[ -n "$port" ] || { cat "$work/server.log" >&2; exit 1; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
figures="$("$client" "$port" "$rounds" "$server_pid" "$@")" || status=$?
peak_kib="$(awk '/^VmHWM:/ { print $2 }' "/proc/$server_pid/status")"
echo "$figures"
echo "$figures" | awk -v peak="$peak_kib" '
  /_median_ms/ {
    if ($1 !~ /-quiet$/ && $1 != "quiet") phase[++n] = $1
    for (f = 2; f < NF; f += 2) value[$1, $f] = $(f + 1)
  }
  END {
    met = 1
    for (i = 1; i <= n; ++i) {
      p = phase[i]; q = p "-quiet"
      pr = value[p, "ping_median_ms"] / value[q, "ping_median_ms"]
      ur = value[p, "upload_median_ms"] / value[q, "upload_median_ms"]
      printf "%-6s paired phone attacked/quiet: ping %.2fx, upload %.2fx; lapsed phone back in %.0f ms (worst; quiet %.0f ms); new phone paired in %.0f ms (worst); server used %.2f of a core (quiet %.2f)\n",
             p, pr, ur, value[p, "lapsed_worst_ms"], value["quiet", "lapsed_worst_ms"], value[p, "new_worst_ms"],
             value[p, "server_cpu_share"], value[q, "server_cpu_share"]
      if (pr > 1.5 || ur > 1.5 || value[p, "lapsed_worst_ms"] > 1000 || value[p, "failures"] + value[q, "failures"] > 0) met = 0
    }
    printf "targets (paired phone <= 1.5x quiet, lapsed phone back in <= 1 s, nothing refused): %s\n", met ? "met" : "MISSED"
    printf "server peak RSS: %.1f MiB (target <= 150 MiB: %s)\n", peak / 1024, (peak / 1024 <= 150 ? "met" : "MISSED")
  }'
exit "$status"
