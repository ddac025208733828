import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, stat, symlink } from 'node:fs/promises';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { Desktop } from '../lib/desktop.js';
import { App } from '../lib/app.js';
import { waitFor, sleep } from '../lib/process.js';
import { chooseMenuItem } from '../lib/menu.js';
import { makeDocument, fileDigest, leftovers, recentFile } from '../lib/fixtures.js';

// A stem of Hangul syllables (three bytes each) and ASCII, `bytes` long with ".hwp".
function longName(bytes) {
  const syllables = Math.floor((bytes - 4) / 3);
  return '문'.repeat(syllables) + 'a'.repeat(bytes - 4 - syllables * 3) + '.hwp';
}

describe('state files that cannot be read', () => {
  let desktop;
  before(async () => {
    desktop = await Desktop.start('state-files');
  });
  after(async () => {
    await desktop?.stop();
  });

  const cases = [
    ['a FIFO', (path) => execFileSync('mkfifo', [path])],
    ['a link to /dev/zero', (path) => symlink('/dev/zero', path)],
    ['a folder', (path) => mkdir(path)],
  ];
  for (const [name, make] of cases) {
    it(`starts normally when both state files are ${name}, and the recent list is then written`, async () => {
      const home = await desktop.freshHome();
      await mkdir(home.dataDir, { recursive: true });
      await make(join(home.dataDir, 'recent-documents.json'));
      await make(join(home.dataDir, '.window-state.json'));
      const doc = await makeDocument(join(home.HOME, 'docs'), 'a.hwp');
      const app = await App.launch(desktop, { args: [doc], home });
      try {
        await app.settled('main');
        const [window] = await app.xWindows();
        const geometry = await desktop.geometry(window.id);
        assert.deepEqual([geometry.width, geometry.height], [1280, 860], 'the configured size');
        const recent = await app.value('main', () => window.__PAGEWREN__.invoke('recent_list'));
        assert.deepEqual(recent.map((entry) => entry.key), [doc]);
        if (name === 'a folder') {
          assert.ok((await stat(join(home.dataDir, 'recent-documents.json'))).isDirectory(), 'a folder is left alone');
        } else {
          const text = await waitFor(() => recentFile(home), 'the recent list to be written');
          assert.deepEqual(JSON.parse(text).map((entry) => entry.key), [doc]);
        }
      } finally {
        await app.stop();
      }
    });
  }
});

describe('documents with the longest names', () => {
  let desktop;
  let app;
  let folder;
  let original;
  let mainWindow;
  before(async () => {
    desktop = await Desktop.start('long-names');
    const home = await desktop.freshHome();
    folder = join(home.HOME, 'long');
    // 83 syllables and "aa": 255 bytes.
    original = await makeDocument(folder, longName(255), { size: 20000, mode: 0o640 });
    app = await App.launch(desktop, { args: [original], cwd: folder, home });
    await app.settled('main');
    [mainWindow] = await app.xWindows();
  });
  after(async () => {
    await app?.stop();
    await desktop?.stop();
  });

  it('파일›저장하기 saves over a document whose name is 255 bytes long', async () => {
    assert.equal(Buffer.byteLength(original.slice(folder.length + 1)), 255);
    const before = await stat(original);
    const digest = await fileDigest(original);
    await app.markUnsaved('main', 0);
    await chooseMenuItem(desktop, mainWindow.id, '파일›저장하기');
    await waitFor(async () => (await stat(original)).ino !== before.ino, 'the file to be replaced by a rename');
    assert.equal((await stat(original)).mode & 0o777, 0o640, 'permissions kept');
    assert.deepEqual(await fileDigest(original), digest, 'same bytes');
    assert.deepEqual(await leftovers(folder), [], 'no temporary file left');
    await waitFor(async () => !(await app.documents('main'))[0].unsaved, 'the page to mark its document saved');
  });

  // The dialog offers the window's document name; a few keys at its start
  // make the new one (typing a whole long name is not reliable).
  const saves = [
    { bytes: 255, deleted: 1, typed: '글' }, // 글 + 82 syllables + "aa.hwp"
    { bytes: 250, deleted: 2, typed: 'b' }, // b + 81 syllables + "aa.hwp"
  ];
  for (const { bytes, deleted, typed } of saves) {
    it(`파일›다른 이름으로 저장하기 saves under a name of ${bytes} bytes`, async () => {
      const [current] = await app.documents('main');
      const name = typed + [...current.name].slice(deleted).join('');
      assert.equal(Buffer.byteLength(name), bytes);
      const target = join(folder, name);
      await chooseMenuItem(desktop, mainWindow.id, '파일›다른 이름으로 저장하기');
      const dialog = await app.xWindowTitled('다른 이름으로 저장하기');
      await sleep(800);
      await desktop.activate(dialog.id);
      await desktop.key('Home', ...Array(deleted).fill('Delete'));
      await desktop.type(typed);
      await sleep(300);
      await desktop.key('Return');
      await waitFor(() => stat(target).then(() => true, () => false), `the ${bytes}-byte name to be written`);
      assert.deepEqual(await fileDigest(target), await fileDigest(original), 'the document\'s bytes');
      assert.deepEqual(await leftovers(folder), [], 'no temporary file left');
      const text = await waitFor(() => recentFile(app.home), 'the recent list');
      assert.equal(JSON.parse(text)[0].key, target, 'recorded as the newest entry');
      await waitFor(async () => (await app.documents('main'))[0].name === name, 'the window to hold the new name');
    });
  }

  it('파일›저장하기 then saves over the 250-byte name the window now holds', async () => {
    const [current] = await app.documents('main');
    const path = join(folder, current.name);
    assert.equal(Buffer.byteLength(current.name), 250);
    const before = await stat(path);
    await app.markUnsaved('main', 0);
    await chooseMenuItem(desktop, mainWindow.id, '파일›저장하기');
    await waitFor(async () => (await stat(path)).ino !== before.ino, 'the file to be replaced by a rename');
    assert.deepEqual(await fileDigest(path), await fileDigest(original), 'same bytes');
    assert.deepEqual(await leftovers(folder), [], 'no temporary file left');
  });
});
