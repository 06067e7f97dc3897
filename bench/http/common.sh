# Shared by run.sh and compare.sh: the work folder, the payload, starting and
# ending the servers (only those started here, by their ids) and reading a
# process's peak memory and CPU time. Sourced, not run.

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${OMBRIX_BUILD_DIR:-$repo/build}"
mib="${OMBRIX_BENCH_MIB:-1024}"
payload_bytes=$((mib * 1024 * 1024))
server="$build/bench/http/bench_http_server"
client="$build/bench/http/bench_http_client"
me="$(basename "$0")"

fail() {
  echo "$me: $*" >&2
  exit 1
}

started_pids=()
cleanup() {
  local pid
  for pid in "${started_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  [ -n "${work:-}" ] && rm -rf "$work"
}

# The work folder on the disk to measure, with a payload of random bytes.
prepare() {
  for program in "$server" "$client"; do
    [ -x "$program" ] || fail "$program is missing; build first"
  done
  "$repo/scripts/install-deps" bench
  command -v nginx >/dev/null || fail "nginx is missing (scripts/install-deps bench)"
  work="$(mktemp -d "${OMBRIX_BENCH_TMP:-${TMPDIR:-/tmp}}/ombrix-bench-http.XXXXXX")"
  trap cleanup EXIT
  mkdir -p "$work/files/uploads" "$work/nginx/www/dav" "$work/nginx/body"
  echo "preparing a ${mib} MiB payload in $work"
  head -c "$payload_bytes" /dev/urandom >"$work/files/payload.bin"
}

stop() {
  kill "$1"
  wait "$1" 2>/dev/null || true
}

# start_server [BINARY [ROOT]]: sets server_pid and server_port.
start_server() {
  local binary="${1:-$server}" root="${2:-$work/files}" portfile
  portfile="$(mktemp "$work/port.XXXXXX")"
  "$binary" --root "$root" --lifetime 1800 >"$portfile" 2>>"$work/server.log" &
  server_pid=$!
  started_pids+=("$server_pid")
  for _ in $(seq 200); do
    [ -s "$portfile" ] && break
    sleep 0.05
  done
  server_port="$(head -n 1 "$portfile")"
  [ -n "$server_port" ] || { cat "$work/server.log" >&2; fail "the bench server did not start"; }
}

# Sets nginx_pid and nginx_port.
start_nginx() {
  for _ in 1 2 3 4 5; do
    nginx_port="$("$client" free-port)"
    sed -e "s|@WORK@|$work|g" -e "s|@PORT@|$nginx_port|g" "$here/nginx.conf.in" >"$work/nginx/nginx.conf"
    # As root nginx hands its temporary folders to "nobody", which a user
    # namespace (scripts/lan-sandbox) has no mapping for: it stays root there.
    if [ "$(id -u)" = 0 ]; then sed -i '1i user root root;' "$work/nginx/nginx.conf"; fi
    nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
    nginx_pid=$!
    started_pids+=("$nginx_pid")
    for _ in $(seq 100); do
      if "$client" download "$nginx_port" /files/absent >/dev/null 2>&1; then return 0; fi
      kill -0 "$nginx_pid" 2>/dev/null || break
      sleep 0.05
    done
    stop "$nginx_pid" 2>/dev/null || true
  done
  cat "$work/nginx/error.log" >&2
  fail "nginx did not start"
}

peak_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }

# User and system CPU time, in clock ticks, a process has used so far; the
# command name is skipped first since it may hold spaces.
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12, $13 }'; }
ticks_per_second="$(getconf CLK_TCK)"
# cpu_seconds BEFORE AFTER: "user system" seconds between two cpu_ticks readings.
cpu_seconds() {
  awk -v a="$1" -v b="$2" -v hz="$ticks_per_second" \
    'BEGIN { split(a, x, " "); split(b, y, " "); printf "%.2f %.2f", (y[1] - x[1]) / hz, (y[2] - x[2]) / hz }'
}

field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }

# upload PORT METHOD TARGET PID: one upload; prints "seconds bytes user system".
upload() {
  local line before
  before="$(cpu_ticks "$4")"
  line="$("$client" upload "$1" "$2" "$3" "$work/files/payload.bin")"
  case "$(field status "$line")" in
    200 | 201 | 204) ;;
    *) fail "$3 on port $1 answered: $line" ;;
  esac
  echo "$(field seconds "$line") $(field bytes "$line") $(cpu_seconds "$before" "$(cpu_ticks "$4")")"
}

# download PORT TARGET PID: one file answer; prints "seconds bytes user system".
download() {
  local line before
  before="$(cpu_ticks "$3")"
  line="$("$client" download "$1" "$2")"
  [ "$(field status "$line")" = 200 ] && [ "$(field bytes "$line")" = "$payload_bytes" ] \
    || fail "$2 on port $1 answered: $line"
  echo "$(field seconds "$line") $(field bytes "$line") $(cpu_seconds "$before" "$(cpu_ticks "$3")")"
}

# Reads "KEY seconds bytes user system [peak KiB]" lines; prints per key the
# median throughput (MB = 10^6 bytes), time and CPU, and the highest peak.
summarise() {
  awk '
    function median(list,   n, a, i, j, t) {
      n = split(list, a, " ")
      for (i = 2; i <= n; i++)
        for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    !($1 in seen) { seen[$1] = 1; order[++keys] = $1 }
    {
      rate[$1] = rate[$1] " " $3 / $2 / 1e6
      secs[$1] = secs[$1] " " $2
      user[$1] = user[$1] " " $4
      sys[$1] = sys[$1] " " $5
      cpu[$1] = cpu[$1] " " $4 + $5
      if ($6 > peak[$1]) peak[$1] = $6
      runs[$1] = runs[$1] sprintf(" %.0f", $3 / $2 / 1e6)
    }
    END {
      for (k = 1; k <= keys; k++) {
        key = order[k]
        printf "%s %.0f %.3f %.2f %.2f %.2f %.1f%s\n", key, median(rate[key]), median(secs[key]),
               median(cpu[key]), median(user[key]), median(sys[key]), peak[key] / 1024, runs[key]
      }
    }'
}
