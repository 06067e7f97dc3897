#!/usr/bin/env bash
# Compares builds of the bench server on the same uploads, interleaved round by
# round with nginx, so that a busy machine slows every one of them alike. Use it
# to tell whether a change to the transport helps; run.sh gives the figures.
#
#   bench/http/compare.sh [-n ROUNDS] NAME=SERVER_BINARY...    (default 7 rounds)
#
# For example, with a copy of bench_http_server built before a change:
#   bench/http/compare.sh before=build/bench_http_server.before after=build/bench/http/bench_http_server
# Same environment as run.sh.
set -euo pipefail
source "$(dirname "$0")/common.sh"

rounds=7
if [ "${1:-}" = -n ]; then rounds="$2"; shift 2; fi
[ $# -ge 1 ] || fail "usage: $me [-n ROUNDS] NAME=SERVER_BINARY..."

names=()
pids=()
ports=()
prepare
for entry in "$@"; do
  binary="${entry#*=}"
  [ -x "$binary" ] || fail "$binary is not a program"
  start_server "$binary"
  names+=("${entry%%=*}")
  pids+=("$server_pid")
  ports+=("$server_port")
done
start_nginx
echo "$rounds rounds of: ${names[*]} nginx (order rotating)"

results="$work/results"
: >"$results"
count=$((${#names[@]} + 1))
for round in $(seq "$rounds"); do
  for step in $(seq 0 $((count - 1))); do
    i=$(((round + step) % count))
    sync
    if [ "$i" = $((count - 1)) ]; then
      echo "nginx $(upload "$nginx_port" PUT /dav/bench.mp4 "$nginx_pid")" >>"$results"
      rm -f "$work/nginx/www/dav/bench.mp4"
    else
      echo "${names[$i]} $(upload "${ports[$i]}" POST /upload "${pids[$i]}")" >>"$results"
      [ "$(stat -c %s "$work/files/uploads/bench.mp4")" = "$payload_bytes" ] || fail "${names[$i]} stored a wrong size"
      rm -f "$work/files/uploads/bench.mp4"
    fi
  done
done

echo
echo "upload of ${mib} MiB, medians over $rounds rounds (MB = 10^6 bytes; CPU is the server's, per upload)"
summarise <"$results" | awk '
  { printf "  %-16s %5.0f MB/s %6.3f s   CPU %5.2f s (user %5.2f, system %5.2f)   runs (MB/s):", $1, $2, $3, $4, $5, $6
    for (i = 8; i <= NF; i++) printf " %s", $i
    printf "\n" }'
