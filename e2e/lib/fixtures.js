// Small documents for the tests. There is no document engine: any bytes do,
// so each fixture holds every byte value (a text conversion anywhere on the
// way would change its checksum) and a per-file tag.
import { createHash } from 'node:crypto';
import { mkdir, readFile, writeFile, readdir } from 'node:fs/promises';
import { realpathSync } from 'node:fs';
import { join, dirname } from 'node:path';

export function fixtureBytes(tag, size = 4096) {
  const bytes = Buffer.alloc(size);
  for (let i = 0; i < size; i++) bytes[i] = (i * 7 + tag.length) & 0xff;
  bytes.write(`tag:${tag}`, 0, 'utf8');
  return bytes;
}

export async function makeDocument(folder, name, { size = 4096, mode } = {}) {
  const path = join(folder, name);
  await mkdir(dirname(path), { recursive: true });
  await writeFile(path, fixtureBytes(name, size), mode === undefined ? {} : { mode });
  return realpathSync(path);
}

export const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

export async function fileDigest(path) {
  const bytes = await readFile(path);
  return { size: bytes.length, sha256: sha256(bytes) };
}

export async function leftovers(folder) {
  return (await readdir(folder)).filter((name) => name.endsWith('.pagewren-tmp'));
}

export async function recentFile(home) {
  try {
    return await readFile(join(home.dataDir, 'recent-documents.json'), 'utf8');
  } catch {
    return null;
  }
}

// The recent file must be exactly this compact text, newest first; the times
// come from the file and must lie in [since, until].
export function expectRecent(text, keys, { since, until }) {
  const entries = JSON.parse(text);
  const expected = JSON.stringify(keys.map((key, i) => ({
    key, name: key.slice(key.lastIndexOf('/') + 1), openedAt: entries[i]?.openedAt,
  })));
  const times = entries.map((e) => e.openedAt);
  return { expected, times: times.every((t) => Number.isInteger(t) && t >= since && t <= until) };
}
