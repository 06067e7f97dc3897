#!/usr/bin/env bash
# Figures of the real upload route (UploadApi with its store, its flushes to
# disk and its renames) next to nginx storing the same bodies, all measured in
# the same run, with bench/http's client, on 127.0.0.1 only. Build with the
# benchmarks first (scripts/build).
#
#   bench/upload/run.sh [RUNS]        RUNS per case and server (default 5)
#
# Same environment as bench/http/run.sh, and OMBRIX_BENCH_PHOTOS (photos per
# keep-alive run, default 1000) and OMBRIX_BENCH_CASES (any of "video photos
# phones stall flushes", default all five). For the phones case:
# OMBRIX_BENCH_PHONES (how many phones at once, default "1 4 8"),
# OMBRIX_BENCH_PHONE_PHOTOS (photos per phone, default 250) and
# OMBRIX_BENCH_BEFORE_SERVER (optional: another build's bench_upload_server,
# measured in the same rotation, to compare a change with what it replaces).
#
# Each case also measures, in the same rotation, the floor the disk sets:
# `dd conv=fdatasync` of the same video, and bench_durable_loop (write 3 MB,
# fdatasync, rename, folder fsync) for the photos, in the same folder.
set -euo pipefail
source "$(dirname "$0")/../http/common.sh"
runs="${1:-5}"
photos="${OMBRIX_BENCH_PHOTOS:-1000}"
photo_bytes=3000000
cases=" ${OMBRIX_BENCH_CASES:-video photos phones stall flushes} "
phone_counts="${OMBRIX_BENCH_PHONES:-1 4 8}"
phone_photos="${OMBRIX_BENCH_PHONE_PHOTOS:-250}"
before_server="${OMBRIX_BENCH_BEFORE_SERVER:-}"
has() { [[ "$cases" == *" $1 "* ]]; }
upload_server="$build/bench/upload/bench_upload_server"
nosync="$build/bench/upload/libbench_nosync.so"
durable_loop="$build/bench/upload/bench_durable_loop"
[ -x "$upload_server" ] && [ -f "$nosync" ] && [ -x "$durable_loop" ] \
  || fail "$upload_server, $nosync or $durable_loop is missing; build with the benchmarks"
echo "load average at the start: $(cat /proc/loadavg)"

prepare
head -c "$photo_bytes" /dev/urandom >"$work/files/photo.bin"
stored="$work/files/uploads"
results="$work/results"
: >"$results"

# start_ours durable|nosync: a fresh upload server; sets server_pid and server_port.
start_ours() {
  if [ "$1" = nosync ]; then LD_PRELOAD="$nosync" start_server "$upload_server"; else start_server "$upload_server"; fi
}

# "seconds bytes user system" of one upload; fails unless it was stored.
checked_upload() {
  local line before
  before="$(cpu_ticks "$4")"
  line="$("$client" upload "$1" "$2" "$3" "$work/files/payload.bin" "${5:-bench.mp4}")"
  [ "$(field result "$line")" != fail ] && [[ "$(field status "$line")" =~ ^20[014]$ ]] \
    || fail "$3 on port $1 answered: $line"
  echo "$(field seconds "$line") $(field bytes "$line") $(cpu_seconds "$before" "$(cpu_ticks "$4")")"
}

video_ours() { # durable|nosync RUN
  start_ours "$1"
  echo "video-$1 $(checked_upload "$server_port" POST /upload "$server_pid") $(peak_kib "$server_pid")" >>"$results"
  stop "$server_pid"
  [ "$(stat -c %s "$stored/bench.mp4")" = "$payload_bytes" ] || fail "the upload route stored a file of the wrong size"
  if [ "$2" = 1 ]; then cmp -s "$stored/bench.mp4" "$work/files/payload.bin" || fail "the upload route stored other bytes"; fi
  rm -f "$stored/bench.mp4"
}

# The disk's floor for the video: the same bytes, written and flushed by dd.
video_floor() {
  local start end
  start="$(date +%s.%N)"
  dd if="$work/files/payload.bin" of="$stored/dd.bin" bs=1M conv=fdatasync status=none
  end="$(date +%s.%N)"
  echo "video-floor $(awk -v a="$start" -v b="$end" -v n="$payload_bytes" 'BEGIN { printf "%.4f %d 0 0", b - a, n }') 0" >>"$results"
  rm -f "$stored/dd.bin"
}

video_nginx() {
  echo "video-nginx $(checked_upload "$nginx_port" PUT /dav/bench.mp4 "$nginx_pid") $(peak_kib "$nginx_pid")" >>"$results"
  rm -f "$work/nginx/www/dav/bench.mp4"
}

# photos KEY PORT METHOD TARGET PID: one keep-alive run; "seconds bytes user system".
photo_run() {
  local line before
  before="$(cpu_ticks "$5")"
  line="$("$client" photos "$2" "$3" "$4" "$work/files/photo.bin" "$photos")"
  [ "$(field result "$line")" != fail ] && [[ "$(field status "$line")" =~ ^20[014]$ ]] \
    || fail "$4 on port $2 answered: $line"
  echo "$1 $(field seconds "$line") $(field bytes "$line") $(cpu_seconds "$before" "$(cpu_ticks "$5")")" >>"$results"
}

photos_ours() {
  photo_run "photos-$1" "$2" POST /upload "$3"
  [ "$(find "$stored" -name 'IMG_*.JPG' | wc -l)" = "$photos" ] || fail "the upload route did not store every photo"
  find "$stored" -name 'IMG_*.JPG' -delete
}

# The disk's floor for the photos: the plain durable loop, same bytes, same folder.
photos_floor() {
  local line
  line="$("$durable_loop" "$stored" "$work/files/photo.bin" "$photos")"
  echo "photos-floor $(field seconds "$line") $(field bytes "$line") 0 0" >>"$results"
}

photos_nginx() {
  photo_run photos-nginx "$nginx_port" PUT "/dav/IMG_%d.JPG" "$nginx_pid"
  find "$work/nginx/www/dav" -name 'IMG_*.JPG' -delete
}

# phones_ours KEY PORT N: N phones at once, each sending its own photos over
# its own kept-alive connection and waiting for each answer; "KEY N seconds".
phones_ours() {
  local start end p pid pids=()
  start="$(date +%s.%N)"
  for p in $(seq "$3"); do
    "$client" photos "$2" POST /upload "$work/files/photo.bin" "$phone_photos" "p$p-" >"$work/phone.$p" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  end="$(date +%s.%N)"
  for p in $(seq "$3"); do
    line="$(cat "$work/phone.$p")"
    [ "$(field result "$line")" != fail ] && [[ "$(field status "$line")" =~ ^20[014]$ ]] \
      || fail "phone $p of $3 on port $2 answered: $line"
  done
  [ "$(find "$stored" -name '*IMG_*.JPG' | wc -l)" = "$(($3 * phone_photos))" ] \
    || fail "the upload route did not store every photo of $3 phones"
  find "$stored" -name '*IMG_*.JPG' -delete
  echo "$1 $3 $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')" >>"$results"
}

# The floor for N phones: N durable loops at once, in the same folder.
phones_floor() { # N
  local start end p pid pids=()
  start="$(date +%s.%N)"
  for p in $(seq "$1"); do
    "$durable_loop" "$stored" "$work/files/photo.bin" "$phone_photos" "p$p-" >"$work/loop.$p" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || fail "durable loop $p of $1 failed"; done
  end="$(date +%s.%N)"
  echo "phones-floor $1 $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')" >>"$results"
}

# Four videos at once; the longest stall of the main loop of the server
# whose /stall is read (PROBE_PORT). For the baselines that server is idle
# while nginx takes the same four uploads, or while nothing runs at all.
stall_run() { # durable|nosync|nginx|idle PROBE_PORT
  local start end pids=() n
  "$client" get "$2" /stall >/dev/null
  start="$(date +%s.%N)"
  case "$1" in
    idle) sleep "$idle_seconds" ;;
    nginx)
      for n in 1 2 3 4; do
        "$client" upload "$nginx_port" PUT "/dav/v$n.mp4" "$work/files/payload.bin" >"$work/stall.$n" &
        pids+=($!)
      done ;;
    *)
      for n in 1 2 3 4; do
        "$client" upload "$2" POST /upload "$work/files/payload.bin" "v$n.mp4" >"$work/stall.$n" &
        pids+=($!)
      done ;;
  esac
  for pid in "${pids[@]}"; do wait "$pid"; done
  if [ "$1" != idle ]; then
    for n in 1 2 3 4; do
      [[ "$(field status "$(cat "$work/stall.$n")")" =~ ^20[014]$ ]] && [ "$(field result "$(cat "$work/stall.$n")")" != fail ] \
        || fail "parallel upload $n: $(cat "$work/stall.$n")"
    done
  fi
  end="$(date +%s.%N)"
  echo "stall-$1 $("$client" get "$2" /stall |
    sed 's/.*"longestGapMs":\([0-9]*\).*"ticks":\([0-9]*\).*"mainThreadCpuMs":\([0-9]*\).*/\1 \2 \3/') \
$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')" >>"$results"
  find "$stored" "$work/nginx/www/dav" -name "v*.mp4" -delete
}

start_nginx
echo "nginx on 127.0.0.1:$nginx_port; $runs runs per case and server, order rotating"

has video && echo "video: ${mib} MiB, a fresh server per upload"
mkdir -p "$stored"
has video && for run in $(seq "$runs"); do
  order=(durable nosync nginx floor)
  for step in 0 1 2 3; do
    who="${order[$(((run + step) % 4))]}"
    sync
    case "$who" in
      nginx) video_nginx ;;
      floor) video_floor ;;
      *) video_ours "$who" "$run" ;;
    esac
  done
done

start_ours durable
durable_pid="$server_pid" durable_port="$server_port"
start_ours nosync
nosync_pid="$server_pid" nosync_port="$server_port"
has photos && echo "photos: $photos x $photo_bytes bytes over one connection"
has photos && for run in $(seq "$runs"); do
  order=(durable nosync nginx floor)
  for step in 0 1 2 3; do
    who="${order[$(((run + step) % 4))]}"
    sync
    case "$who" in
      durable) photos_ours durable "$durable_port" "$durable_pid" ;;
      nosync) photos_ours nosync "$nosync_port" "$nosync_pid" ;;
      nginx) photos_nginx ;;
      floor) photos_floor ;;
    esac
  done
done

if has phones && [ -n "$before_server" ]; then
  # A store of its own: an older version refuses a store that a newer one
  # has migrated. The uploads land in the same folder.
  mkdir -p "$work/before"
  ln -sfn "$stored" "$work/before/uploads"
  start_server "$before_server" "$work/before"
  before_pid="$server_pid" before_port="$server_port"
fi
has phones && echo "phones: $phone_counts phones at once, $phone_photos x $photo_bytes bytes each; order ABBA"
has phones && for run in $(seq "$runs"); do
  for n in $phone_counts; do
    if [ $((run % 2)) = 1 ]; then order=(ours before floor); else order=(floor before ours); fi
    for who in "${order[@]}"; do
      sync
      case "$who" in
        ours) phones_ours phones-ours "$durable_port" "$n" ;;
        before) if [ -n "$before_server" ]; then phones_ours phones-before "$before_port" "$n"; fi ;;
        floor) phones_floor "$n" ;;
      esac
    done
  done
done
if [ -n "${before_pid:-}" ]; then stop "$before_pid"; fi

# What one answered photo costs in flushes: the system calls of a fresh
# flushed server over 100 photos, counted by strace.
flush_photos=100
if has flushes && command -v strace >/dev/null; then
  start_ours durable
  strace -f -c -qq -e trace=fsync,fdatasync,sync_file_range,msync -o "$work/flushes" -p "$server_pid" &
  strace_pid=$!
  sleep 1
  saved_photos="$photos"; photos="$flush_photos"
  photos_ours flushes "$server_port" "$server_pid"
  photos="$saved_photos"
  kill -INT "$strace_pid"; wait "$strace_pid" || true
  stop "$server_pid"
  # The same with four phones at once, 25 photos each: what grouping saves.
  start_ours durable
  strace -f -c -qq -e trace=fsync,fdatasync,sync_file_range,msync -o "$work/flushes4" -p "$server_pid" &
  strace_pid=$!
  sleep 1
  saved_photos="$phone_photos"; phone_photos=25
  phones_ours flushes4 "$server_port" 4
  phone_photos="$saved_photos"
  kill -INT "$strace_pid"; wait "$strace_pid" || true
  stop "$server_pid"
fi

has stall && echo "main loop: four ${mib} MiB uploads at once"
idle_seconds=3
has stall && for run in $(seq "$runs"); do
  sync
  stall_run durable "$durable_port"
  sync
  stall_run nosync "$nosync_port"
  sync
  stall_run nginx "$durable_port"
  stall_run idle "$durable_port"
done
stop "$durable_pid"
stop "$nosync_pid"

median() { tr ' ' '\n' | grep . | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2) }'; }
list() { awk -v k="$1" -v c="$2" '$1 == k { printf "%s ", $c }' "$results"; }

has video && summarise < <(grep '^video-' "$results") | awk -v mib="$mib" '
  { rate[$1] = $2; secs[$1] = $3; cpu[$1] = $4; peak[$1] = $7; shown[$1] = ""
    for (i = 8; i <= NF; i++) shown[$1] = shown[$1] " " $i }
  function line(key, who) {
    printf "  %-22s median %5.0f MB/s %6.3f s  server CPU %5.2f s  peak RSS %5.1f MiB  runs (MB/s):%s\n",
           who, rate[key], secs[key], cpu[key], peak[key], shown[key]
  }
  END {
    printf "\nvideo: %d MiB multipart body through /upload, stored and recorded (MB = 10^6 bytes)\n", mib
    line("video-durable", "ours, flushed to disk"); line("video-nosync", "ours, no flush"); line("video-nginx", "nginx (no flush)")
    printf "  %-22s median %5.0f MB/s %6.3f s  runs (MB/s):%s\n", "floor: dd conv=fdatasync", rate["video-floor"], secs["video-floor"], shown["video-floor"]
    f = rate["video-durable"] / rate["video-floor"]
    printf "  throughput ours/floor: %.2fx flushed (target >= 0.95x: %s)\n", f, (f >= 0.95 ? "met" : "MISSED")
    r = rate["video-durable"] / rate["video-nginx"]; s = rate["video-nosync"] / rate["video-nginx"]
    printf "  throughput ours/nginx: %.2fx flushed (target >= 1.2x: %s), %.2fx without the flush\n", r, (r >= 1.2 ? "met" : "MISSED"), s
    printf "  our peak RSS: %.1f MiB (target <= 64 MiB: %s)\n", peak["video-durable"], (peak["video-durable"] <= 64 ? "met" : "MISSED")
  }'

has photos && echo -e "\nphotos: $photos x $photo_bytes bytes over one kept-alive connection, each answered before the next is sent"
has photos && for who in durable nosync nginx floor; do
  secs="$(list "photos-$who" 2 | median)"
  runs_shown="$(awk -v k="photos-$who" -v n="$photos" '$1 == k { printf " %.0f", n / $2 }' "$results")"
  cpu="$(awk -v k="photos-$who" '$1 == k { printf "%s ", $4 + $5 }' "$results" | median)"
  printf "  %-22s median %6.1f photos/s  %6.2f s  server CPU %5.2f s  runs (photos/s):%s\n" \
    "$(case $who in durable) echo "ours, flushed to disk" ;; nosync) echo "ours, no flush" ;; nginx) echo "nginx (no flush)" ;;
       floor) echo "floor: durable loop" ;; esac)" \
    "$(awk -v n="$photos" -v s="$secs" 'BEGIN { print n / s }')" "$secs" "$cpu" "$runs_shown"
  eval "photo_secs_$who=$secs"
done
has photos && awk -v d="$photo_secs_durable" -v f="$photo_secs_nosync" -v n="$photo_secs_nginx" -v l="$photo_secs_floor" 'BEGIN {
  printf "  photos/s ours/nginx: %.2fx flushed (target >= 1.0x: %s; nginx does not flush), %.2fx without the flush\n",
         n / d, (n / d >= 1.0 ? "met" : "MISSED"), n / f
  printf "  photos/s ours/floor: %.2fx flushed (target >= 0.9x: %s)\n", l / d, (l / d >= 0.9 ? "met" : "MISSED") }'

# Per run, ours against the floor measured next to it; then the median and
# the spread of those ratios (the machine's load moves both together).
has phones && for n in $phone_counts; do
  awk -v n="$n" -v p="$phone_photos" '
    $1 ~ /^phones-/ && $2 == n { k = $1; c[k]++; s[k, c[k]] = $3 }
    function med(a, m,   i, j, t) { for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2 }
    END {
      printf "\n%d phone(s) at once, %d photos each, each answered before its next is sent\n", n, p
      split("phones-ours phones-before phones-floor", keys, " ")
      for (q = 1; q <= 3; q++) {
        k = keys[q]; if (!c[k]) continue
        delete r; shown = ""
        for (i = 1; i <= c[k]; i++) { r[i] = n * p / s[k, i]; shown = shown sprintf(" %.0f", r[i]) }
        printf "  %-26s median %7.1f photos/s  runs:%s\n", (k == "phones-ours" ? "ours, flushed to disk" : k == "phones-before" ? "before (OMBRIX_BENCH_BEFORE_SERVER)" : "floor: " n " durable loop(s)"), med(r, c[k]), shown
      }
      for (q = 1; q <= 2; q++) {
        k = keys[q]; if (!c[k] || !c["phones-floor"]) continue
        delete r; m = c[k] < c["phones-floor"] ? c[k] : c["phones-floor"]; shown = ""; lo = 1e9; hi = 0
        for (i = 1; i <= m; i++) { r[i] = s["phones-floor", i] / s[k, i]; shown = shown sprintf(" %.2f", r[i]); if (r[i] < lo) lo = r[i]; if (r[i] > hi) hi = r[i] }
        target = n >= 8 ? 0.9 : n >= 4 ? 0.95 : 0
        printf "  %s/floor, per run:%s; min/median/max %.2f / %.2f / %.2fx", (k == "phones-ours" ? "ours" : "before"), shown, lo, med(r, m), hi
        if (target > 0 && k == "phones-ours") printf " (target >= %.2fx: %s)", target, (med(r, m) >= target ? "met" : "MISSED")
        printf "\n"
      }
    }' "$results"
done

if has flushes && [ -s "$work/flushes" ]; then
  echo -e "\nflushes per answered photo (strace of a fresh flushed server, $flush_photos photos):"
  awk -v n="$flush_photos" '$NF ~ /^(fsync|fdatasync|sync_file_range|msync)$/ {
      printf "  %-16s %6.2f per photo\n", $NF, $4 / n }' "$work/flushes"
  if [ -s "$work/flushes4" ]; then
    echo "flushes per answered photo with four phones at once (100 photos):"
    awk -v n=100 '$NF ~ /^(fsync|fdatasync|sync_file_range|msync)$/ {
        printf "  %-16s %6.2f per photo\n", $NF, $4 / n }' "$work/flushes4"
  fi
fi

has stall && echo -e "\nmain loop: longest gap between ticks of a 10 ms timer while four ${mib} MiB uploads stream at once"
has stall && for who in durable nosync nginx idle; do
  printf "  %-30s median longest gap %4s ms  runs (ms): %s main thread CPU (ms): %s seconds: %s\n" \
    "$(case $who in durable) echo "ours, flushed to disk" ;; nosync) echo "ours, no flush" ;;
       nginx) echo "baseline: idle server, nginx busy" ;; idle) echo "baseline: nothing running" ;; esac)" \
    "$(list "stall-$who" 2 | median)" "$(list "stall-$who" 2)" "$(list "stall-$who" 4)" "$(list "stall-$who" 5)"
done
has stall && awk -v g="$(list stall-durable 2 | median)" 'BEGIN { printf "  target <= 30 ms: %s\n", (g <= 30 ? "met" : "MISSED") }'
echo "load average at the end: $(cat /proc/loadavg)"
true
