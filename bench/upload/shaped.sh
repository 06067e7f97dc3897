#!/usr/bin/env bash
# The upload cases over a link shaped like good Wi-Fi: about 400 Mbit/s and a
# 2 ms round trip. Runs inside scripts/lan-sandbox, whose loopback belongs to
# that namespace alone, and shapes it there with netem (1 ms each way, the
# rate capped; where the kernel has no netem, the rate only, with tbf); the
# host's network is never touched. Over such a link the
# upload route's flushes should hide behind the network: compare ours,
# flushed, with nginx, which does not flush.
#
#   bench/upload/shaped.sh [RUNS]    RUNS per case and server (default 3)
#
# OMBRIX_BENCH_CASES defaults to "video photos" and OMBRIX_BENCH_PHOTOS to 200
# here; OMBRIX_BENCH_RATE (default 400mbit) and OMBRIX_BENCH_DELAY (default
# 1ms, each way) shape the link. Everything else as bench/upload/run.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
if [ "${OMBRIX_LAN_SANDBOX:-}" != 1 ]; then
  # Installed here: the sandbox has no network to install from.
  "$root/scripts/install-deps" bench
  exec "$root/scripts/lan-sandbox" bash "$0" "$@"
fi
command -v tc >/dev/null || { echo "shaped: tc is missing (iproute2)" >&2; exit 77; }
rate="${OMBRIX_BENCH_RATE:-400mbit}"
# netem needs its kernel module, which some kernels (containers) lack; then
# only the rate is shaped, with a token bucket, and the run says so.
if ! tc qdisc add dev lo root netem delay "${OMBRIX_BENCH_DELAY:-1ms}" rate "$rate" limit 100000 2>/dev/null; then
  echo "shaped: netem is not available here: the rate is capped, with no added delay"
  tc qdisc add dev lo root tbf rate "$rate" burst 256kb latency 20ms
fi
echo "link: $(tc qdisc show dev lo)"
export OMBRIX_BENCH_CASES="${OMBRIX_BENCH_CASES:-video photos}"
export OMBRIX_BENCH_PHOTOS="${OMBRIX_BENCH_PHOTOS:-200}"
exec bash "$root/bench/upload/run.sh" "${1:-3}"
