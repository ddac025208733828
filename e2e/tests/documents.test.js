import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { Desktop } from '../lib/desktop.js';
import { App } from '../lib/app.js';
import { waitFor, sleep } from '../lib/process.js';
import { makeDocument, fileDigest, recentFile, expectRecent } from '../lib/fixtures.js';

const held = (documents) => documents.map(({ name, path, size, sha256 }) => ({ name, path, size, sha256 }));
const onDisk = async (path) => ({ name: path.slice(path.lastIndexOf('/') + 1), path, ...(await fileDigest(path)) });

async function expectRecentFile(home, keys, since) {
  const text = await waitFor(() => recentFile(home), 'recent-documents.json');
  const { expected, times } = expectRecent(text, keys, { since, until: Date.now() });
  assert.equal(text, expected, 'recent-documents.json, compact, newest first');
  assert.ok(times, `openedAt within the run: ${text}`);
}

describe('documents named on the command line', () => {
  let desktop;
  before(async () => {
    desktop = await Desktop.start('documents');
  });
  after(async () => {
    await desktop?.stop();
  });

  it('one document: "main" holds exactly its bytes, is titled after it and records it', async () => {
    const home = await desktop.freshHome();
    const folder = join(home.HOME, '문서함');
    const path = await makeDocument(folder, '보고서.hwp', { size: 70000 });
    const since = Date.now();
    const app = await App.launch(desktop, { args: ['보고서.hwp'], cwd: folder, home });
    try {
      assert.deepEqual(held(await app.settled('main')), [await onDisk(path)]);
      await app.xWindowTitled('보고서.hwp - Pagewren');
      assert.equal((await app.xWindows()).length, 1, 'no other window');
      await expectRecentFile(home, [path], since);
      await sleep(1000);  // let the page paint
      await desktop.screenshot('main-with-document');
    } finally {
      await app.stop();
    }
  });

  it('several: the first document fills "main", a repeat opens nothing, non-documents are dropped', async () => {
    const home = await desktop.freshHome();
    const folder = join(home.HOME, 'docs');
    await mkdir(join(folder, 'folder.hwp'), { recursive: true });
    await writeFile(join(folder, 'notes.txt'), 'not a document');
    const a = await makeDocument(folder, 'a.hwp');
    const b = await makeDocument(folder, 'b.HWPX');
    const since = Date.now();
    const app = await App.launch(desktop, {
      args: ['folder.hwp', 'notes.txt', 'missing.hwp', 'a.hwp', `${folder}/./a.hwp`, '../docs/b.HWPX'],
      cwd: folder, home,
    });
    try {
      assert.deepEqual(held(await app.settled('main')), [await onDisk(a)], '"main" holds a.hwp');
      assert.deepEqual(held(await app.settled('doc-1')), [await onDisk(b)], '"doc-1" holds b.HWPX');
      await app.xWindowTitled('b.HWPX - Pagewren');
      await app.xWindowTitled('a.hwp - Pagewren');
      const labels = (await app.openLabels()).map((w) => w.label).sort();
      assert.deepEqual(labels, ['doc-1', 'main'], 'exactly two windows');
      assert.equal((await app.xWindows()).length, 2);
      await expectRecentFile(home, [b, a], since);
    } finally {
      await app.stop();
    }
  });
});
