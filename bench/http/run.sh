#!/usr/bin/env bash
# Upload and file-answer figures of the HTTP transport next to nginx, both
# measured in the same run, with the same client, on 127.0.0.1 only.
# Build first: OMBRIX_BUILD_DIR=... scripts/build
#
#   bench/http/run.sh [RUNS]          RUNS per case and server (default 5)
#
# OMBRIX_BUILD_DIR   build folder (default <repo>/build)
# OMBRIX_BENCH_TMP   folder on the disk to measure (default $TMPDIR or /tmp)
# OMBRIX_BENCH_MIB   payload size in MiB (default 1024)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${OMBRIX_BUILD_DIR:-$repo/build}"
runs="${1:-5}"
mib="${OMBRIX_BENCH_MIB:-1024}"
server="$build/bench/http/bench_http_server"
client="$build/bench/http/bench_http_client"
for program in "$server" "$client"; do
  [ -x "$program" ] || { echo "run.sh: $program is missing; build first" >&2; exit 2; }
done
command -v nginx >/dev/null || { echo "run.sh: nginx is missing (scripts/install-deps)" >&2; exit 2; }

work="$(mktemp -d "${OMBRIX_BENCH_TMP:-${TMPDIR:-/tmp}}/ombrix-bench-http.XXXXXX")"
server_pid=""
nginx_pid=""
cleanup() {
  # Only the two processes this script started, by their ids.
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

payload_bytes=$((mib * 1024 * 1024))
mkdir -p "$work/files/uploads" "$work/nginx/www/dav" "$work/nginx/body"
echo "preparing a ${mib} MiB payload in $work"
head -c "$payload_bytes" /dev/urandom >"$work/files/payload.bin"
results="$work/results"
: >"$results"

peak_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
# CPU time (user + system, in clock ticks) a process has used so far; the
# command name is skipped first since it may hold spaces.
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
ticks_per_second="$(getconf CLK_TCK)"
cpu_seconds() { awk -v a="$1" -v b="$2" -v hz="$ticks_per_second" 'BEGIN { printf "%.2f", (b - a) / hz }'; }

start_server() {
  "$server" --root "$work/files" --lifetime 900 >"$work/server.port" 2>>"$work/server.log" &
  server_pid=$!
  for _ in $(seq 200); do
    [ -s "$work/server.port" ] && break
    sleep 0.05
  done
  server_port="$(head -n 1 "$work/server.port")"
  [ -n "$server_port" ] || { echo "run.sh: the bench server did not start" >&2; cat "$work/server.log" >&2; exit 1; }
}

stop_server() {
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

start_nginx() {
  for _ in 1 2 3 4 5; do
    nginx_port="$("$client" free-port)"
    sed -e "s|@WORK@|$work|g" -e "s|@PORT@|$nginx_port|g" "$here/nginx.conf.in" >"$work/nginx/nginx.conf"
    nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
    nginx_pid=$!
    for _ in $(seq 100); do
      if "$client" download "$nginx_port" /files/absent >/dev/null 2>&1; then return 0; fi
      kill -0 "$nginx_pid" 2>/dev/null || break
      sleep 0.05
    done
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=""
  done
  echo "run.sh: nginx did not start" >&2
  cat "$work/nginx/error.log" >&2
  exit 1
}

field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }

# Checks the answer and the file on disk; the first run also compares bytes.
check_upload() {
  local who="$1" line="$2" want_status="$3" stored="$4" run="$5"
  [ "$(field status "$line")" = "$want_status" ] || { echo "run.sh: $who upload answered: $line" >&2; exit 1; }
  [ "$(stat -c %s "$stored")" = "$payload_bytes" ] || { echo "run.sh: $who stored a file of the wrong size" >&2; exit 1; }
  if [ "$who" = ours ] && [ "$run" = 1 ]; then
    cmp -s "$stored" "$work/files/payload.bin" || { echo "run.sh: $who stored other bytes" >&2; exit 1; }
  fi
}

upload_ours() {
  start_server
  local line before
  before="$(cpu_ticks "$server_pid")"
  line="$("$client" upload "$server_port" POST /upload "$work/files/payload.bin")"
  check_upload ours "$line" 200 "$work/files/uploads/bench.mp4" "$1"
  echo "upload ours $(field seconds "$line") $(field bytes "$line") $(peak_kib "$server_pid")" \
    "$(cpu_seconds "$before" "$(cpu_ticks "$server_pid")")" >>"$results"
  stop_server
  rm -f "$work/files/uploads/bench.mp4"
}

upload_nginx() {
  local line before
  before="$(cpu_ticks "$nginx_pid")"
  line="$("$client" upload "$nginx_port" PUT /dav/bench.mp4 "$work/files/payload.bin")"
  # nginx stores the whole multipart body, framing included.
  [ "$(field status "$line")" = 201 ] || [ "$(field status "$line")" = 204 ] \
    || { echo "run.sh: nginx upload answered: $line" >&2; exit 1; }
  echo "upload nginx $(field seconds "$line") $(field bytes "$line") $(peak_kib "$nginx_pid")" \
    "$(cpu_seconds "$before" "$(cpu_ticks "$nginx_pid")")" >>"$results"
  rm -f "$work/nginx/www/dav/bench.mp4"
}

download() {
  local who="$1" port="$2" target="$3" pid="$4" line before
  before="$(cpu_ticks "$pid")"
  line="$("$client" download "$port" "$target")"
  [ "$(field status "$line")" = 200 ] && [ "$(field bytes "$line")" = "$payload_bytes" ] \
    || { echo "run.sh: $who file answer: $line" >&2; exit 1; }
  echo "download $who $(field seconds "$line") $(field bytes "$line") $(peak_kib "$pid")" \
    "$(cpu_seconds "$before" "$(cpu_ticks "$pid")")" >>"$results"
}

start_nginx
echo "nginx on 127.0.0.1:$nginx_port; $runs runs per case, order alternating"

for run in $(seq "$runs"); do
  sync
  if [ $((run % 2)) = 1 ]; then upload_ours "$run"; sync; upload_nginx; else upload_nginx; sync; upload_ours "$run"; fi
done

start_server
# One unmeasured answer each, so both read the file from the page cache.
"$client" download "$server_port" "/file?name=payload.bin" >/dev/null
"$client" download "$nginx_port" /files/payload.bin >/dev/null
for run in $(seq "$runs"); do
  if [ $((run % 2)) = 1 ]; then
    download ours "$server_port" "/file?name=payload.bin" "$server_pid"
    download nginx "$nginx_port" /files/payload.bin "$nginx_pid"
  else
    download nginx "$nginx_port" /files/payload.bin "$nginx_pid"
    download ours "$server_port" "/file?name=payload.bin" "$server_pid"
  fi
done
stop_server

# Medians and ratios; MB is 10^6 bytes, MiB 2^20.
awk -v runs="$runs" -v mib="$mib" '
  function median(list,   n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  {
    key = $1 " " $2
    rate = $4 / $3 / 1e6
    rates[key] = rates[key] " " rate
    seconds[key] = seconds[key] " " $3
    cpu[key] = cpu[key] " " $6
    peak[key] = ($5 > peak[key]) ? $5 : peak[key]
    shown[key] = shown[key] sprintf(" %.0f", rate)
  }
  END {
    printf "\nupload: %d MiB multipart body to disk, %d runs each\n", mib, runs
    split("ours nginx", order, " ")
    for (k = 1; k <= 2; k++) {
      key = "upload " order[k]
      printf "  %-5s median %5.0f MB/s %6.3f s  server CPU %5.2f s  peak RSS %5.1f MiB  runs(MB/s):%s\n", order[k],
             median(rates[key]), median(seconds[key]), median(cpu[key]), peak[key] / 1024, shown[key]
    }
    up = median(rates["upload ours"]) / median(rates["upload nginx"])
    printf "  throughput ours/nginx: %.2fx (target >= 1.2x: %s)\n", up, (up >= 1.2 ? "met" : "MISSED")
    printf "  our peak RSS: %.1f MiB (target < 64 MiB: %s)\n", peak["upload ours"] / 1024,
           (peak["upload ours"] < 64 * 1024 ? "met" : "MISSED")

    printf "\nfile answer: %d MiB file, %d runs each\n", mib, runs
    for (k = 1; k <= 2; k++) {
      key = "download " order[k]
      printf "  %-5s median %6.3f s %5.0f MB/s  server CPU %5.2f s  peak RSS %5.1f MiB  runs(MB/s):%s\n", order[k],
             median(seconds[key]), median(rates[key]), median(cpu[key]), peak[key] / 1024, shown[key]
    }
    down = median(seconds["download ours"]) / median(seconds["download nginx"])
    printf "  time ours/nginx: %.2fx (target <= 1.5x: %s)\n", down, (down <= 1.5 ? "met" : "MISSED")
  }' "$results"
