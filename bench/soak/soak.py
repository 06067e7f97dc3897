#!/usr/bin/env python3
"""Soak: four phones upload many files to the real program for as long as
that takes, one connection in ten dropped part-way through its body, with
heartbeats and catalogue questions throughout. Afterwards every answered
upload must be present byte for byte and listed, and no temporary file may
remain; the figures show the program's resident memory (start, after the
first uploads, peak, end), its open file descriptors (start, end) and the
answers per second.

Runs the program, so it must run inside scripts/lan-sandbox (see run.sh).
"""
import argparse
import hashlib
import json
import os
import random
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

ADDRESS = "198.51.100.2"
PORT = 8999
PHONE_UUID = "soak-phone"
BOUNDARY = b"s0akB0undary"


def request(method, target, body=b"", content_type="application/json", timeout=30):
    with socket.create_connection((ADDRESS, PORT), timeout=timeout) as s:
        head = (f"{method} {target} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                f"Content-Type: {content_type}\r\nContent-Length: {len(body)}\r\n\r\n").encode()
        s.sendall(head + body)
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    return int(head.split(b" ")[1]), rest


def upload_body(asset_id, name, content):
    parts = b""
    for field, value in (("assetId", asset_id), ("albumName", "Soak"), ("title", name),
                         ("mimeType", "image/jpeg"), ("createdTime", "1"), ("modifiedTime", "2")):
        parts += (b"--" + BOUNDARY + b"\r\nContent-Disposition: form-data; name=\"" + field.encode() +
                  b"\"\r\n\r\n" + value.encode() + b"\r\n")
    return (parts + b"--" + BOUNDARY + b"\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
            name.encode() + b"\"\r\nContent-Type: image/jpeg\r\n\r\n" + content + b"\r\n--" + BOUNDARY + b"--\r\n")


def descriptors(pid):
    found = {}
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            found[fd] = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            pass
    return found


def proc_figures(pid):
    with open(f"/proc/{pid}/status") as f:
        rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    return rss // 1024, len(os.listdir(f"/proc/{pid}/fd"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--files", type=int, default=5000)
    parser.add_argument("--min-mb", type=float, default=0.1)
    parser.add_argument("--max-mb", type=float, default=20)
    parser.add_argument("--baseline-after", type=int, default=500,
                        help="the memory level the end is compared with is taken after this many answers")
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    if os.environ.get("OMBRIX_LAN_SANDBOX") != "1":
        sys.exit("soak: run it inside scripts/lan-sandbox (bench/soak/run.sh does)")
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(2**32)
    print(f"seed {seed}; {args.files} files of {args.min_mb}-{args.max_mb} MB from 4 phones", flush=True)

    home = tempfile.mkdtemp(prefix="ombrix-soak-")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
               XDG_RUNTIME_DIR=home, QT_QPA_PLATFORM="offscreen")
    program = subprocess.Popen([args.program], env=env, stdout=subprocess.DEVNULL)
    ping = json.dumps({"uuid": PHONE_UUID}).encode()
    for _ in range(200):
        try:
            if request("POST", "/ping", ping)[0] == 200:
                break
        except OSError:
            time.sleep(0.1)
    # The first heartbeat opened the store; pair the phone as an earlier run would have.
    store = sqlite3.connect(home + "/.local/share/Ombrix Desktop/default.sqlite", timeout=30)
    store.execute("INSERT INTO Device (deviceName, deviceUuid, platform) VALUES ('soak', ?, 'android')", (PHONE_UUID,))
    store.commit()
    store.close()
    request("POST", "/ping", ping)
    assert request("POST", "/assetInfos", b"{}")[0] == 200, "the phone is not trusted"

    time.sleep(1)
    rss_start, fds_start = proc_figures(program.pid)
    open_at_start = descriptors(program.pid)
    lock = threading.Lock()
    answered = {}  # asset id -> (size, sha256)
    state = {"next": 0, "drops": 0, "failed": 0, "catalogue": 0, "bytes": 0}
    done = threading.Event()

    def phone(index):
        rng = random.Random(seed * 4 + index)
        while True:
            with lock:
                if state["next"] >= args.files:
                    return
                n = state["next"]
                state["next"] += 1
            size = int(rng.uniform(args.min_mb, args.max_mb) * 1024 * 1024)
            content = rng.randbytes(size)
            asset_id = f"soak-{n}"
            body = upload_body(asset_id, f"{asset_id}.jpg", content)
            head = (f"POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: multipart/form-data; "
                    f"boundary={BOUNDARY.decode()}\r\nContent-Length: {len(body)}\r\n\r\n").encode()
            drop = rng.random() < 0.1
            try:
                with socket.create_connection((ADDRESS, PORT), timeout=120) as s:
                    if drop:
                        s.sendall(head + body[:rng.randrange(len(body))])
                        with lock:
                            state["drops"] += 1
                        continue
                    s.sendall(head + body)
                    data = b""
                    while chunk := s.recv(65536):
                        data += chunk
            except OSError:
                with lock:
                    state["failed"] += 1
                continue
            if data.endswith(json.dumps({"result": "success", "id": asset_id}, separators=(",", ":")).encode()):
                with lock:
                    answered[asset_id] = (size, hashlib.sha256(content).hexdigest())
                    state["bytes"] += size
            else:
                with lock:
                    state["failed"] += 1

    def heartbeat():
        while not done.wait(1):
            request("POST", "/ping", ping)

    def catalogue():
        rng = random.Random(seed)
        while not done.wait(0.5):
            target, question = rng.choice([("/assetIdList", {"albumName": "Soak"}), ("/assetInfos", {}),
                                           ("/assetInfo", {"assetId": "soak-0"})])
            request("POST", target, json.dumps(question).encode())
            with lock:
                state["catalogue"] += 1

    started = time.monotonic()
    helpers = [threading.Thread(target=heartbeat), threading.Thread(target=catalogue)]
    phones = [threading.Thread(target=phone, args=(i,)) for i in range(4)]
    for t in helpers + phones:
        t.start()
    rss_peak = rss_start
    rss_baseline = None
    fds_baseline = fds_start
    while any(t.is_alive() for t in phones):
        time.sleep(0.5)
        rss, _ = proc_figures(program.pid)
        rss_peak = max(rss_peak, rss)
        if rss_baseline is None and len(answered) >= args.baseline_after:
            rss_baseline, fds_baseline = proc_figures(program.pid)
    elapsed = time.monotonic() - started
    done.set()
    for t in helpers:
        t.join()
    time.sleep(2)  # let the dropped connections' clean-up finish
    rss_end, fds_end = proc_figures(program.pid)
    open_at_end = descriptors(program.pid)

    status, listing = request("POST", "/assetIdList", json.dumps({"albumName": "Soak"}).encode())
    listing = json.loads(listing)
    paths = dict(zip(listing["assetIdList"], listing["savedPathList"]))
    problems = []
    for asset_id, (size, digest) in answered.items():
        path = paths.get(asset_id)
        if path is None:
            problems.append(f"{asset_id}: answered but not listed")
            continue
        with open(path, "rb") as f:
            if hashlib.sha256(f.read()).hexdigest() != digest:
                problems.append(f"{asset_id}: other bytes at {path}")
    folder = home + "/Documents/Ombrix Desktop"
    leftovers = [n for n in os.listdir(folder) if n.startswith(".ombrix-upload-")]
    if leftovers:
        problems.append(f"{len(leftovers)} temporary file(s) remain")
    program.terminate()
    program.wait(10)

    answers = len(answered) + state["failed"]
    print(f"answered uploads   {len(answered)} ({state['bytes'] / 2**20:.0f} MiB), failed {state['failed']}, "
          f"dropped mid-body {state['drops']}, catalogue questions {state['catalogue']}")
    print(f"duration           {elapsed:.1f} s; {answers / elapsed:.1f} upload answers/s, "
          f"{state['bytes'] / 2**20 / elapsed:.1f} MiB/s")
    print(f"VmRSS MiB          start {rss_start}, after {args.baseline_after} answers "
          f"{rss_baseline if rss_baseline is not None else '-'}, peak {rss_peak}, end {rss_end}"
          + (f" (end - after {args.baseline_after}: {rss_end - rss_baseline:+d} MiB; target <= 16)"
             if rss_baseline is not None else ""))
    # A worker thread started on first use keeps a descriptor (an eventfd)
    # for good, and the window's previews map the MIME cache once (Qt's
    # MIME database keeps it for the process); any other descriptor open at
    # the end and not at the start (a socket, a file) is a leak.
    print(f"open descriptors   start {fds_start}, after {args.baseline_after} answers {fds_baseline}, end {fds_end}")
    for fd in sorted(set(open_at_start) | set(open_at_end), key=int):
        if open_at_start.get(fd) != open_at_end.get(fd):
            print(f"descriptor {fd}: start {open_at_start.get(fd, '-')}, end {open_at_end.get(fd, '-')}")
            if open_at_end.get(fd) not in (None, "anon_inode:[eventfd]", "/usr/share/mime/mime.cache"):
                problems.append(f"descriptor {fd} left open: {open_at_end[fd]}")
    for problem in problems[:20]:
        print("PROBLEM:", problem)
    if not problems:
        print(f"check              every answered upload listed with its bytes; no temporary file left")
    subprocess.run(["rm", "-rf", home])
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
