#!/usr/bin/env bash
# Runs the soak against the Release build inside a private network namespace.
#   bench/soak/run.sh [soak.py options, e.g. --files 600 --max-mb 4]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
"$root/scripts/install-deps" bench
exec "$root/scripts/lan-sandbox" python3 "$root/bench/soak/soak.py" --program "$root/build/src/ombrix-desktop" "$@"
