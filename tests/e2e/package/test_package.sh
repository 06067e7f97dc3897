#!/usr/bin/env bash
# The Debian package as a user gets it: packed from the build tree, unpacked
# into a temporary root (never the machine's own), its files and metadata
# checked, and the unpacked program started inside the network sandbox until
# its server answers.
#
#   test_package.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
root="$(cd "$(dirname "$0")/../../.." && pwd)"
app_id=org.ombrix.Desktop

skip() { echo "test_package: SKIPPED: $*" >&2; exit 77; }
fail() { echo "test_package: FAILED: $*" >&2; exit 1; }

for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli xmllint lintian curl; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps test installs it)"
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; fail "cpack"; }
version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
deb="$work/out/ombrix-desktop_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls "$work/out"; fail "no $(basename "$deb")"; }

# Runtime dependencies were computed, not left empty.
depends="$(dpkg-deb --field "$deb" Depends)"
case "$depends" in *libqt6widgets6*) ;; *) fail "Depends lacks the Qt libraries: $depends" ;; esac

dpkg -x "$deb" "$work/root"
share="$work/root/usr/share"
ufw_profile="$work/root/etc/ufw/applications.d/ombrix-desktop"
firewalld_service="$work/root/usr/lib/firewalld/services/ombrix-desktop.xml"
headless="$work/root/usr/libexec/ombrix-desktop/ombrix-desktop-headless"
expected=(
  "$work/root/usr/bin/ombrix-desktop"
  "$headless"
  "$share/applications/$app_id.desktop"
  "$share/metainfo/$app_id.metainfo.xml"
  "$share/icons/hicolor/scalable/apps/$app_id.svg"
)
sizes=(16 22 24 32 48 64 128 256)
for size in "${sizes[@]}"; do expected+=("$share/icons/hicolor/${size}x${size}/apps/$app_id.png"); done
expected+=(
  "$share/doc/ombrix-desktop/copyright"
  "$share/doc/ombrix-desktop/changelog.gz"
  "$share/man/man1/ombrix-desktop.1.gz"
  "$ufw_profile"
  "$firewalld_service"
  "$work/root/usr/lib/systemd/user/ombrix-desktop.service"
)
for file in "${expected[@]}"; do [ -s "$file" ] || fail "missing ${file#"$work/root"}"; done
# Nothing else slipped in (a test program, a header, a library's install rules).
extra="$(comm -13 <(printf '%s\n' "${expected[@]}" | sort) <(find "$work/root" -type f -o -type l | sort))"
[ -z "$extra" ] || fail "unexpected files: ${extra//"$work/root"/}"
for program in "$work/root/usr/bin/ombrix-desktop" "$headless"; do
  [ -x "$program" ] || fail "${program#"$work/root"} is not executable"
done

# Each PNG is as wide and high as its folder says (IHDR: bytes 16-23, big endian).
for size in "${sizes[@]}"; do
  read -r w h < <(od -An -tu4 --endian=big -j16 -N8 "$share/icons/hicolor/${size}x${size}/apps/$app_id.png")
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "the ${size} px icon is ${w}x${h}"
done

# Files under /etc are conffiles, so dpkg keeps an administrator's changes.
dpkg-deb --control "$deb" "$work/control"
conffiles="$(cat "$work/control/conffiles" 2>/dev/null || true)"
in_etc="$(cd "$work/root" && find etc -type f | sed 's|^|/|' | sort)"
[ "$(sort <<<"$conffiles")" = "$in_etc" ] || fail "conffiles [$conffiles] are not the files under /etc [$in_etc]"

# The firewall rules: ufw's profile as ufw reads it (an INI section named as
# "ufw allow" is told, with a title, a description and ports of the form
# "8999/tcp|..."), and firewalld's service; both open the same ports, and
# those include the phone's requests on TCP 8999.
ufw_ports="$(awk -F= '
  /^[[:space:]]*([#;]|$)/ { next }
  /^\[/ { sections++; if ($0 != "[ombrix-desktop]") { print "bad section " $0; exit 1 } next }
  !sections { print "a key before the section"; exit 1 }
  {
    key = $1; value = substr($0, length($1) + 2)
    if (key !~ /^(title|description|ports)$/ || seen[key]++) { print "unknown or repeated key " key; exit 1 }
    if (value == "" || length(value) > 1024) { print "empty or too long: " key; exit 1 }
    if (key == "ports") ports = value
  }
  END {
    if (sections != 1 || !seen["title"] || !seen["description"] || !seen["ports"]) { print "not one complete section"; exit 1 }
    n = split(ports, list, "|")
    for (i = 1; i <= n; i++) {
      if (list[i] !~ /^[0-9]+([:,][0-9]+)*\/(tcp|udp)$/) { print "bad ports " ports; exit 1 }
      print list[i]
    }
  }' "$ufw_profile")" || fail "the ufw profile: $ufw_ports"
xmllint --noout "$firewalld_service" || fail "the firewalld service is not well-formed XML"
[ "$(xmllint --xpath 'count(/service/short)' "$firewalld_service")" = 1 ] \
  || fail "the firewalld service has no short name"
firewalld_ports=""
for i in $(seq "$(xmllint --xpath 'count(/service/port)' "$firewalld_service")"); do
  port="$(xmllint --xpath "string(/service/port[$i]/@port)" "$firewalld_service")"
  protocol="$(xmllint --xpath "string(/service/port[$i]/@protocol)" "$firewalld_service")"
  # firewalld writes a range "a-b", ufw "a:b".
  firewalld_ports+="${port/-/:}/$protocol"$'\n'
done
[ "$(sort <<<"$ufw_ports")" = "$(grep . <<<"$firewalld_ports" | sort)" ] \
  || fail "ufw opens [$ufw_ports], firewalld [$firewalld_ports]"
grep -qx 8999/tcp <<<"$ufw_ports" || fail "the firewall rules do not open TCP 8999: $ufw_ports"

desktop-file-validate "$share/applications/$app_id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$share/metainfo/$app_id.metainfo.xml" || fail "appstreamcli validate"
lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
if grep -q '^E: ' "$work/lintian.log"; then fail "lintian reports errors"; fi

# The unpacked program starts and serves, with its window and as the service
# starts it (which becomes the private headless program, found from where the
# package put the window's one). Its own home and runtime folder keep it away
# from any copy already running for this user.
home="$work/home"
mkdir -p "$home/runtime"
chmod 700 "$home/runtime"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen
serve() {
  "$root/scripts/lan-sandbox" bash -c '
    "$1" "${@:4}" >"$2/program.log" 2>&1 &
    program=$!
    for _ in $(seq 100); do
      if answer="$(curl -s --max-time 1 -H "Content-Type: application/json" -d "{\"uuid\":\"package-test\"}" \
          http://198.51.100.2:8999/ping)" && [ "$answer" = "{\"result\":\"ok\"}" ]; then
        exe="$(readlink "/proc/$program/exe")"
        kill "$program"; wait "$program"
        if [ -n "$3" ] && [ "$exe" != "$3" ]; then echo "served by $exe, not $3"; exit 1; fi
        exit 0
      fi
      kill -0 "$program" 2>/dev/null || { cat "$2/program.log"; exit 1; }
      sleep 0.2
    done
    cat "$2/program.log"; kill "$program"; exit 1
  ' sandbox "$work/root/usr/bin/ombrix-desktop" "$work" "$@" || {
    rc=$?
    [ "$rc" -eq 77 ] && skip "no network sandbox here"
    fail "the unpacked program ${2:-} did not answer /ping"
  }
}
serve ""
serve "$headless" --headless
echo "test_package: $(basename "$deb") passed"
