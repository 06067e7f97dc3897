#!/usr/bin/env bash
# The interop flow through curl (test_interop.cpp reads what it writes): -F
# uploads with and without "Expect: 100-continue", and the whole flow again
# with --http1.0.
#   curl_client.sh BASE UUID NAME MODE PHOTO OUT
# MODE "asking" is a newcomer that asks to pair again every 3 s, for up to a
# minute, until it is allowed, as a phone does while strangers crowd the
# questions.
set -uo pipefail
base="$1" uuid="$2" name="$3" mode="$4" photo="$5" out="$6"
mkdir -p "$out"

# burst: 100 heartbeats in a row from one invocation, which keeps one
# connection; together: 50 sent at once (--parallel, each on a connection of
# its own). Each answer's body goes to a file of its own.
if [ "$mode" = burst ] || [ "$mode" = together ]; then
  transfers=()
  parallel=()
  count=100
  if [ "$mode" = together ]; then count=50 parallel=(--parallel --parallel-immediate --parallel-max 50); fi
  mkdir -p "$out/$mode.bodies"
  for i in $(seq "$count"); do transfers+=(-o "$out/$mode.bodies/$i" "$base/ping"); done
  curl --silent --max-time 60 "${parallel[@]}" -H 'Content-Type: application/json' -d "{\"uuid\":\"$uuid\"}" \
    -w '%{http_code} %{num_connects} %{filename_effective}\n' "${transfers[@]}" \
    >"$out/$mode.raw" 2>"$out/$mode.error"
  ok=0 connects=0
  while read -r code opened file; do
    connects=$((connects + opened))
    if [ "$code" = 200 ] && [ "$(cat "$file" 2>/dev/null)" = '{"result":"ok"}' ]; then ok=$((ok + 1)); fi
  done <"$out/$mode.raw"
  echo "$ok $connects" >"$out/$mode"
  exit 0
fi

# step VARIANT STEP CURL-ARGUMENTS...: the status and the body, as the suite reads them.
step() {
  local dir="$out/$1" name="$2"
  shift 2
  mkdir -p "$dir"
  curl --silent --show-error --max-time 60 -o "$dir/$name.body" -w '%{http_code}' "$@" \
    >"$dir/$name.status" 2>"$dir/$name.error" || true
  if [ ! -s "$dir/$name.error" ]; then rm "$dir/$name.error"; fi
}

# upload VARIANT STEP: the photo as -F builds the form.
upload() {
  step "$1" "$2" "${all[@]}" "${body[@]}" -F "assetId=$id" -F "title=$file" -F "albumName=Interop" \
    -F "mimeType=image/jpeg" -F "createdTime=1700000000000" -F "modifiedTime=1700000001000" \
    -F "file=@$photo;type=image/jpeg;filename=$file" "$base/upload"
}

json=(-H 'Content-Type: application/json')
deadline=$((SECONDS + 60)) # of asking to pair
for variant in expect noexpect http10; do
  case "$variant" in
    # A server that never says "100 Continue" would have curl wait longer than
    # a step may take, so the step fails instead of being slow.
    expect) body=(-H 'Expect: 100-continue' --expect100-timeout 120) all=() ;;
    noexpect) body=(-H 'Expect:') all=() ;;
    http10) body=() all=(--http1.0) ;;
  esac
  id="curl-$variant-$mode"
  file="curl-$variant 照片.jpg"
  # Before it pairs, a newcomer's upload is refused; it must read the refusal.
  if [ "$mode" != paired ] && [ "$variant" = expect ]; then upload "$variant" refused; fi
  while true; do
    step "$variant" connect "${all[@]}" "${body[@]}" "${json[@]}" --max-time 20 \
      -d "{\"deviceName\":\"$name\",\"deviceUuid\":\"$uuid\",\"platform\":\"android\"}" "$base/connect"
    if [ "$mode" != asking ] || grep -q '"success"' "$out/$variant/connect.body" 2>/dev/null ||
      [ "$SECONDS" -ge "$deadline" ]; then
      break
    fi
    sleep 3
  done
  step "$variant" ping "${all[@]}" "${body[@]}" "${json[@]}" -d "{\"uuid\":\"$uuid\"}" "$base/ping"
  upload "$variant" upload
  step "$variant" list "${all[@]}" "${body[@]}" "${json[@]}" -d '{"albumName":"","isAll":true}' \
    "$base/assetIdList"
  step "$variant" file "${all[@]}" "$base/file?id=$id"
  step "$variant" thumbnail "${all[@]}" "$base/getThumbnailFile?id=$id"
done
