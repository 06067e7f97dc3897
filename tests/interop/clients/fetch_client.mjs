// The interop flow through Node's built-in fetch: an upload from FormData and
// one whose multipart body is a ReadableStream (sent chunked, duplex "half").
//   node fetch_client.mjs BASE UUID NAME MODE PHOTO OUT
import { createReadStream } from 'node:fs';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { Readable } from 'node:stream';

const [base, uuid, name, mode, photo, out] = process.argv.slice(2);
await mkdir(out, { recursive: true });
const json = (value) => ({
  method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(value),
});

if (mode === 'burst' || mode === 'together') {
  const ping = async () => {
    try {
      const answer = await fetch(`${base}/ping`, { ...json({ uuid }), signal: AbortSignal.timeout(60000) });
      return answer.status === 200 && (await answer.text()) === '{"result":"ok"}' ? 1 : 0;
    } catch (error) {
      console.error('ping:', error);
      return 0;
    }
  };
  let ok = 0;
  if (mode === 'burst') {
    for (let i = 0; i < 100; ++i) ok += await ping();
  } else {
    // 50 sent at once: fetch opens a connection for each one in flight.
    ok = (await Promise.all(Array.from({ length: 50 }, ping))).reduce((a, b) => a + b, 0);
  }
  await writeFile(join(out, mode), `${ok} -1\n`);
  process.exit(0);
}

async function step(variant, stepName, path, init = {}) {
  const folder = join(out, variant);
  await mkdir(folder, { recursive: true });
  try {
    const answer = await fetch(base + path, { ...init, signal: AbortSignal.timeout(60000) });
    const body = Buffer.from(await answer.arrayBuffer());
    await writeFile(join(folder, `${stepName}.status`), String(answer.status));
    await writeFile(join(folder, `${stepName}.body`), body);
  } catch (error) {
    await writeFile(join(folder, `${stepName}.error`), `${error}\n${error.cause ?? ''}`);
  }
}

const photoBytes = await readFile(photo);
async function upload(variant, stepName, fields, fileName) {
  if (variant === 'formdata') {
    const form = new FormData();
    for (const [key, value] of Object.entries(fields)) form.append(key, value);
    form.append('file', new Blob([photoBytes], { type: 'image/jpeg' }), fileName);
    await step(variant, stepName, '/upload', { method: 'POST', body: form });
    return;
  }
  const boundary = `----interop${Date.now()}`;
  let head = '';
  for (const [key, value] of Object.entries(fields)) {
    head += `--${boundary}\r\nContent-Disposition: form-data; name="${key}"\r\n\r\n${value}\r\n`;
  }
  head += `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="${fileName}"\r\n`
    + 'Content-Type: image/jpeg\r\n\r\n';
  async function* parts() {
    yield Buffer.from(head);
    for await (const piece of createReadStream(photo, { highWaterMark: 64 * 1024 })) yield piece;
    yield Buffer.from(`\r\n--${boundary}--\r\n`);
  }
  await step(variant, stepName, '/upload', {
    method: 'POST',
    headers: { 'Content-Type': `multipart/form-data; boundary=${boundary}` },
    body: Readable.toWeb(Readable.from(parts())),
    duplex: 'half',
  });
}

for (const variant of ['formdata', 'stream']) {
  const asset = `fetch-${variant}-${mode}`;
  const fileName = `fetch-${variant} 照片.jpg`;
  const fields = {
    assetId: asset, title: fileName, albumName: 'Interop', mimeType: 'image/jpeg',
    createdTime: '1700000000000', modifiedTime: '1700000001000',
  };
  // Before it pairs, a newcomer's upload is refused; it must read the refusal.
  if (mode === 'newcomer' && variant === 'formdata') await upload(variant, 'refused', fields, fileName);
  await step(variant, 'connect', '/connect', json({ deviceName: name, deviceUuid: uuid, platform: 'android' }));
  await step(variant, 'ping', '/ping', json({ uuid }));
  await upload(variant, 'upload', fields, fileName);
  await step(variant, 'list', '/assetIdList', json({ albumName: '', isAll: true }));
  await step(variant, 'file', `/file?id=${encodeURIComponent(asset)}`);
  await step(variant, 'thumbnail', `/getThumbnailFile?id=${encodeURIComponent(asset)}`);
}
