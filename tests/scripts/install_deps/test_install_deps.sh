#!/usr/bin/env bash
# scripts/install-deps asks dpkg first and leaves apt-get (and sudo, and the
# network) alone when every package is installed. Runs the script with
# stand-ins for dpkg-query, apt-get and sudo on PATH.
set -euo pipefail
script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

# dpkg-query -W -f=FORMAT PACKAGE...: every package is installed unless
# $work/status says otherwise ("name status words", or "name unknown" for a
# package dpkg has never heard of).
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
rc=0
for arg in "$@"; do
  case "$arg" in -*) continue ;; esac
  state="$(awk -v p="$arg" '$1 == p { $1 = ""; print substr($0, 2) }' "$FAKE_DIR/status")"
  if [ "$state" = unknown ]; then
    echo "dpkg-query: no packages found matching $arg" >&2
    rc=1
  else
    echo "$arg ${state:-install ok installed}"
  fi
done
exit $rc
FAKE
cat >"$work/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "apt-get $*" >>"$FAKE_DIR/calls"
FAKE
cat >"$work/bin/sudo" <<'FAKE'
#!/usr/bin/env bash
echo "sudo" >>"$FAKE_DIR/calls"
exec "$@"
FAKE
chmod +x "$work/bin/"*
export FAKE_DIR="$work" PATH="$work/bin:$PATH"

failures=0
# check NAME STATUS-FILE-CONTENT EXPECTED-INSTALL-ARGUMENTS ("" = apt-get never runs)
check() {
  local name="$1" status="$2" expected="$3"
  printf '%s' "$status" >"$work/status"
  rm -f "$work/calls"
  if ! output="$(bash "$script" 2>&1)"; then
    echo "FAIL $name: the script failed: $output"; failures=$((failures + 1)); return
  fi
  local calls=""
  if [ -f "$work/calls" ]; then calls="$(grep '^apt-get' "$work/calls" || true)"; fi
  if [ -z "$expected" ]; then
    if [ -n "$calls" ] || [ -f "$work/calls" ]; then
      echo "FAIL $name: expected no apt-get or sudo, got: $(cat "$work/calls")"; failures=$((failures + 1)); return
    fi
  else
    local want
    want="$(printf 'apt-get update -qq\napt-get install -y -qq --no-install-recommends %s' "$expected")"
    if [ "$calls" != "$want" ]; then
      echo "FAIL $name: expected"; echo "$want"; echo "got"; echo "$calls"; failures=$((failures + 1)); return
    fi
  fi
  echo "PASS $name"
}

check "everything installed" "" ""
check "one not installed" "cmake unknown ok not-installed" "cmake"
check "one unknown to dpkg" "ccache unknown" "ccache"
check "half installed and removed with its configuration left" \
  "$(printf 'xvfb install reinstreq half-installed\ncurl deinstall ok config-files')" "xvfb curl"
check "held packages count as installed" "cmake hold ok installed" ""

[ "$failures" -eq 0 ]
