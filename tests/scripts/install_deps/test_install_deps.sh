#!/usr/bin/env bash
# scripts/install-deps asks dpkg first and leaves apt-get (and sudo, and the
# network) alone when every package is installed; each job installs its own
# list; nginx is installed without its system service. Runs the script with
# stand-ins for dpkg-query, apt-get, sudo and the service tools on PATH, so
# nothing is really installed, started or stopped.
set -euo pipefail
script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

# dpkg-query -W -f=FORMAT PACKAGE...: every package is installed unless
# $work/status says otherwise ("name status words", or "name unknown" for a
# package dpkg has never heard of; "* unknown" for every package).
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
rc=0
for arg in "$@"; do
  case "$arg" in -*) continue ;; esac
  state="$(awk -v p="$arg" '$1 == p || $1 == "*" { $1 = ""; print substr($0, 2); exit }' "$FAKE_DIR/status")"
  if [ "$state" = unknown ]; then
    echo "dpkg-query: no packages found matching $arg" >&2
    rc=1
  else
    echo "$arg ${state:-install ok installed}"
  fi
done
exit $rc
FAKE
# apt-get also notes what the system's policy-rc.d would answer to a start
# of nginx while the install runs (none: no guard).
cat >"$work/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "apt-get $*" >>"$FAKE_DIR/calls"
if [ "$1" = install ]; then
  if [ -x "$OMBRIX_POLICY_RC_D" ]; then
    rc=0; "$OMBRIX_POLICY_RC_D" nginx start || rc=$?
    echo "policy-rc.d nginx start: $rc" >>"$FAKE_DIR/calls"
  else
    echo "policy-rc.d: none" >>"$FAKE_DIR/calls"
  fi
fi
FAKE
for tool in sudo systemctl update-rc.d invoke-rc.d; do
  printf '#!/usr/bin/env bash\necho "%s $*" >>"$FAKE_DIR/calls"\n' "$tool" >"$work/bin/$tool"
done
printf 'exec "$@"\n' >>"$work/bin/sudo"
chmod +x "$work/bin/"*
export FAKE_DIR="$work" PATH="$work/bin:$PATH" OMBRIX_POLICY_RC_D="$work/policy-rc.d"

failures=0
fail() {
  echo "FAIL $name: $*"
  failures=$((failures + 1))
}

# install STATUS-FILE-CONTENT JOB...: runs the script; sets $calls (every
# stand-in's calls) and $installed (the packages apt-get was asked for, one a
# line; empty when it was not asked).
install() {
  printf '%s\n' "$1" >"$work/status"
  rm -f "$work/calls"
  touch "$work/calls"
  if ! output="$(bash "$script" "${@:2}" 2>&1)"; then
    fail "the script failed: $output"
    return 1
  fi
  calls="$(cat "$work/calls")"
  installed="$(sed -n 's/^apt-get install -y -qq --no-install-recommends //p' <<<"$calls" | tr ' ' '\n')"
}

# check NAME STATUS EXPECTED-INSTALL-ARGUMENTS ("" = apt-get never runs)
check() {
  name="$1"
  install "$2" || return 0
  if [ -z "$3" ]; then
    [ -z "$calls" ] || { fail "expected no apt-get or sudo, got: $calls"; return; }
  else
    local want
    want="$(printf 'apt-get update -qq\napt-get install -y -qq --no-install-recommends %s' "$3")"
    [ "$(grep '^apt-get' <<<"$calls")" = "$want" ] || { fail "expected"$'\n'"$want"$'\n'"got"$'\n'"$calls"; return; }
  fi
  echo "PASS $name"
}

check "everything installed" "" ""
check "one not installed" "cmake unknown ok not-installed" "cmake"
check "one unknown to dpkg" "ccache unknown" "ccache"
check "half installed and removed with its configuration left" \
  "$(printf 'tzdata install reinstreq half-installed\nzlib1g-dev deinstall ok config-files')" "zlib1g-dev tzdata"
check "held packages count as installed" "cmake hold ok installed" ""

# has WORD...: each package is in $installed; lacks WORD...: none is.
has() { for p in "$@"; do grep -qx "$p" <<<"$installed" || fail "$p is not installed"; done; }
lacks() { for p in "$@"; do ! grep -qx "$p" <<<"$installed" || fail "$p is installed"; done; }

# On a bare machine: running builds and starts the program, and nothing more.
benchmark_fuzz_package=(nginx strace python3 libjpeg-turbo-progs sqlite3 clang libclang-rt-14-dev
  lintian dpkg-dev appstream libxml2-utils xvfb imagemagick curl)
for args in "" "run"; do
  name="a bare machine, install-deps $args"
  before=$failures
  if install "* unknown" $args; then
    has cmake qt6-base-dev qcoro-qt6-dev libboost1.81-dev librsvg2-bin zlib1g-dev
    lacks "${benchmark_fuzz_package[@]}"
    [ "$failures" -gt "$before" ] || echo "PASS $name"
  fi
done

name="a bare machine, the tests"
before=$failures
if install "* unknown" test; then
  has cmake fonts-wqy-microhei iproute2 util-linux curl lintian libxml2-utils
  # the interop suite's client stacks
  has python3-requests nodejs default-jdk-headless libokhttp-java golang-go
  lacks nginx strace python3 xvfb imagemagick clang libclang-rt-14-dev
  [ "$(grep -cx iproute2 <<<"$installed")" = 1 ] || fail "iproute2 named more than once"
  grep -q '^policy-rc.d: none$' <<<"$calls" || fail "a policy-rc.d guard without nginx: $calls"
  [ "$failures" -gt "$before" ] || echo "PASS $name"
fi

name="a bare machine, the benchmarks: nginx installed without its service"
before=$failures
if install "* unknown" bench; then
  has cmake nginx python3 libjpeg-turbo-progs sqlite3
  lacks clang lintian
  grep -q '^policy-rc.d nginx start: 101$' <<<"$calls" || fail "no start was refused during the install: $calls"
  [ ! -e "$OMBRIX_POLICY_RC_D" ] || fail "the policy-rc.d guard was left behind"
  grep -q '^systemctl disable.* nginx.service$' <<<"$calls" || fail "nginx.service was not disabled: $calls"
  [ "$failures" -gt "$before" ] || echo "PASS $name"
fi

name="an nginx already installed is left alone"
before=$failures
if install "python3 unknown" bench; then
  [ "$installed" = python3 ] || fail "installed: $installed"
  ! grep -q '^\(systemctl\|update-rc.d\|invoke-rc.d\)' <<<"$calls" || fail "touched a service: $calls"
  grep -q '^policy-rc.d: none$' <<<"$calls" || fail "a guard without a new nginx: $calls"
  [ "$failures" -gt "$before" ] || echo "PASS $name"
fi

name="an existing policy-rc.d is kept"
before=$failures
printf '#!/bin/sh\nexit 101\n' >"$OMBRIX_POLICY_RC_D"
chmod +x "$OMBRIX_POLICY_RC_D"
cp "$OMBRIX_POLICY_RC_D" "$work/policy.before"
if install "nginx unknown" bench; then
  cmp -s "$OMBRIX_POLICY_RC_D" "$work/policy.before" || fail "the existing policy-rc.d was changed or removed"
  grep -q '^systemctl disable.* nginx.service$' <<<"$calls" || fail "nginx.service was not disabled: $calls"
  [ "$failures" -gt "$before" ] || echo "PASS $name"
fi
rm -f "$OMBRIX_POLICY_RC_D"

name="an unknown job"
printf '' >"$work/status"
rm -f "$work/calls"
if bash "$script" tests >/dev/null 2>&1; then fail "accepted"; elif [ -e "$work/calls" ]; then fail "ran $(cat "$work/calls")"; else echo "PASS $name"; fi

[ "$failures" -eq 0 ]
