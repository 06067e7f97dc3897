#!/usr/bin/env bash
# The user unit passes `systemd-analyze verify` with nothing to say: a
# misspelt key or a bad value is only a warning there (status 0), so any
# output fails too. The program is not installed where the unit names it, so
# a copy that names the built one is verified, and the shipped lines that
# matter are checked as written.
#
#   test_service_unit.sh UNIT_FILE PROGRAM
set -euo pipefail
unit="$1"
program="$2"

skip() { echo "test_service_unit: SKIPPED: $*" >&2; exit 77; }
fail() { echo "test_service_unit: FAILED: $*" >&2; exit 1; }

command -v systemd-analyze >/dev/null || skip "systemd-analyze is missing (scripts/install-deps package installs systemd)"

grep -qx 'ExecStart=/usr/bin/ombrix-desktop --headless' "$unit" || fail "ExecStart is not the headless program"
grep -qx 'Restart=on-failure' "$unit" || fail "no Restart=on-failure"
grep -qx 'WantedBy=default.target' "$unit" || fail "not wanted by the user's default target"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"
sed "s|^ExecStart=/usr/bin/ombrix-desktop |ExecStart=$program |" "$unit" >"$work/ombrix-desktop.service"
# The manual page is checked by the package test, where it is installed.
if ! output="$(XDG_RUNTIME_DIR="$work" systemd-analyze --user --man=no verify "$work/ombrix-desktop.service" 2>&1)"; then
  fail "systemd-analyze verify: $output"
fi
[ -z "$output" ] || fail "systemd-analyze verify says: $output"
echo "test_service_unit: the unit verifies"
