"""The interop flow through Python's requests, on one Session (its pool keeps
the connection): a files= upload, whose length is known, and one streamed
from a generator, which requests sends chunked; the second run pairs with a
form instead of JSON.

    requests_client.py BASE UUID NAME MODE PHOTO OUT
"""
import os
import sys
from concurrent.futures import ThreadPoolExecutor

import requests
from urllib3 import encode_multipart_formdata

base, uuid, name, mode, photo, out = sys.argv[1:7]
session = requests.Session()
os.makedirs(out, exist_ok=True)

def answered_ok(post):
    try:
        answer = post(base + "/ping", json={"uuid": uuid}, timeout=60)
        return answer.status_code == 200 and answer.content == b'{"result":"ok"}'
    except requests.RequestException as error:
        print("ping:", error, file=sys.stderr)
        return False


if mode == "burst":
    ok = sum(answered_ok(session.post) for _ in range(100))
    opened = session.get_adapter(base).poolmanager.connection_from_url(base).num_connections
    with open(os.path.join(out, "burst"), "w") as burst:
        burst.write(f"{ok} {opened}\n")
    sys.exit(0)
if mode == "together":
    # 50 sent at once, each thread on a connection of its own.
    with ThreadPoolExecutor(max_workers=50) as pool:
        ok = sum(pool.map(lambda _: answered_ok(requests.post), range(50)))
    with open(os.path.join(out, "together"), "w") as together:
        together.write(f"{ok} -1\n")
    sys.exit(0)


def step(variant, name, method, path, **arguments):
    folder = os.path.join(out, variant)
    os.makedirs(folder, exist_ok=True)
    try:
        answer = session.request(method, base + path, timeout=60, **arguments)
        with open(os.path.join(folder, name + ".status"), "w") as status:
            status.write(str(answer.status_code))
        with open(os.path.join(folder, name + ".body"), "wb") as body:
            body.write(answer.content)
    except requests.RequestException as error:
        with open(os.path.join(folder, name + ".error"), "w") as failure:
            failure.write(str(error))


with open(photo, "rb") as source:
    photo_bytes = source.read()

def upload(variant, step_name, fields, file_name):
    if variant == "files":
        with open(photo, "rb") as source:
            step(variant, step_name, "POST", "/upload", data=fields,
                 files={"file": (file_name, source, "image/jpeg")})
        return
    body, content_type = encode_multipart_formdata(
        list(fields.items()) + [("file", (file_name, photo_bytes, "image/jpeg"))])

    def pieces(size=64 * 1024):
        for start in range(0, len(body), size):
            yield body[start:start + size]

    step(variant, step_name, "POST", "/upload", data=pieces(), headers={"Content-Type": content_type})


for variant in ("files", "chunked"):
    asset = f"requests-{variant}-{mode}"
    file_name = f"requests-{variant} 照片.jpg"
    fields = {"assetId": asset, "title": file_name, "albumName": "Interop", "mimeType": "image/jpeg",
              "createdTime": "1700000000000", "modifiedTime": "1700000001000"}
    # Before it pairs, a newcomer's upload is refused; it must read the refusal.
    if mode == "newcomer" and variant == "files":
        upload(variant, "refused", fields, file_name)
    # The second run pairs and beats with forms, as apps whose HTTP library
    # sends a map that way (Dart's http, for one) do.
    body = "json" if variant == "files" else "data"
    step(variant, "connect", "POST", "/connect",
         **{body: {"deviceName": name, "deviceUuid": uuid, "platform": "android"}})
    step(variant, "ping", "POST", "/ping", **{body: {"uuid": uuid}})
    upload(variant, "upload", fields, file_name)
    step(variant, "list", "POST", "/assetIdList", json={"albumName": "", "isAll": True})
    step(variant, "file", "GET", "/file", params={"id": asset})
    step(variant, "thumbnail", "GET", "/getThumbnailFile", params={"id": asset})
