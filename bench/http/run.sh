#!/usr/bin/env bash
# Upload and file-answer figures of the HTTP transport next to nginx, both
# measured in the same run, with the same client, on 127.0.0.1 only, and
# checked against the targets. Build first (scripts/build).
#
#   bench/http/run.sh [RUNS]          RUNS per case and server (default 5)
#
# OMBRIX_BUILD_DIR   build folder (default <repo>/build)
# OMBRIX_BENCH_TMP   folder on the disk to measure (default $TMPDIR or /tmp)
# OMBRIX_BENCH_MIB   payload size in MiB (default 1024)
set -euo pipefail
source "$(dirname "$0")/common.sh"
runs="${1:-5}"

prepare
results="$work/results"
: >"$results"

# A fresh server for each upload, so that its peak memory is that upload's.
upload_ours() {
  start_server
  local figures
  figures="$(upload "$server_port" POST /upload "$server_pid")"
  echo "upload-ours $figures $(peak_kib "$server_pid")" >>"$results"
  stop "$server_pid"
  local stored="$work/files/uploads/bench.mp4"
  [ "$(stat -c %s "$stored")" = "$payload_bytes" ] || fail "the transport stored a file of the wrong size"
  if [ "$1" = 1 ]; then cmp -s "$stored" "$work/files/payload.bin" || fail "the transport stored other bytes"; fi
  rm -f "$stored"
}

# nginx stores the whole multipart body, framing included.
upload_nginx() {
  echo "upload-nginx $(upload "$nginx_port" PUT /dav/bench.mp4 "$nginx_pid") $(peak_kib "$nginx_pid")" >>"$results"
  rm -f "$work/nginx/www/dav/bench.mp4"
}

download_ours() {
  echo "download-ours $(download "$server_port" "/file?name=payload.bin" "$server_pid") $(peak_kib "$server_pid")" >>"$results"
}

download_nginx() {
  echo "download-nginx $(download "$nginx_port" /files/payload.bin "$nginx_pid") $(peak_kib "$nginx_pid")" >>"$results"
}

start_nginx
echo "nginx on 127.0.0.1:$nginx_port; $runs runs per case and server, order alternating"

# Written files are removed at once, so no run pays for an earlier one's writeback.
for run in $(seq "$runs"); do
  sync
  if [ $((run % 2)) = 1 ]; then upload_ours "$run"; sync; upload_nginx; else upload_nginx; sync; upload_ours "$run"; fi
done

start_server
# One unmeasured answer each, so both read the file from the page cache.
download "$server_port" "/file?name=payload.bin" "$server_pid" >/dev/null
download "$nginx_port" /files/payload.bin "$nginx_pid" >/dev/null
for run in $(seq "$runs"); do
  if [ $((run % 2)) = 1 ]; then download_ours; download_nginx; else download_nginx; download_ours; fi
done
stop "$server_pid"

summarise <"$results" | awk -v runs="$runs" -v mib="$mib" '
  { rate[$1] = $2; secs[$1] = $3; cpu[$1] = $4; peak[$1] = $7; shown[$1] = ""
    for (i = 8; i <= NF; i++) shown[$1] = shown[$1] " " $i }
  function line(key, who) {
    printf "  %-5s median %5.0f MB/s %6.3f s  server CPU %5.2f s  peak RSS %5.1f MiB  runs (MB/s):%s\n",
           who, rate[key], secs[key], cpu[key], peak[key], shown[key]
  }
  END {
    printf "\nupload: %d MiB multipart body to disk, %d runs each (MB = 10^6 bytes)\n", mib, runs
    line("upload-ours", "ours"); line("upload-nginx", "nginx")
    up = rate["upload-ours"] / rate["upload-nginx"]
    printf "  throughput ours/nginx: %.2fx (target >= 1.2x: %s)\n", up, (up >= 1.2 ? "met" : "MISSED")
    printf "  our peak RSS: %.1f MiB (target < 64 MiB: %s)\n", peak["upload-ours"],
           (peak["upload-ours"] < 64 ? "met" : "MISSED")
    printf "\nfile answer: %d MiB file, %d runs each\n", mib, runs
    line("download-ours", "ours"); line("download-nginx", "nginx")
    down = secs["download-ours"] / secs["download-nginx"]
    printf "  time ours/nginx: %.2fx (target <= 1.5x: %s)\n", down, (down <= 1.5 ? "met" : "MISSED")
  }'
