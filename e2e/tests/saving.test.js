import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { stat, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { Desktop } from '../lib/desktop.js';
import { App } from '../lib/app.js';
import { waitFor, sleep } from '../lib/process.js';
import { chooseMenuItem } from '../lib/menu.js';
import { makeDocument, fileDigest, leftovers, recentFile, expectRecent } from '../lib/fixtures.js';

describe('saving through the native menu', () => {
  let desktop;
  let app;
  let folder;
  let original;
  before(async () => {
    desktop = await Desktop.start('saving');
    const home = await desktop.freshHome();
    folder = join(home.HOME, '저장');
    original = await makeDocument(folder, 'doc.hwp', { size: 20000, mode: 0o640 });
    app = await App.launch(desktop, { args: ['doc.hwp'], cwd: folder, home });
    await app.settled('main');
  });
  after(async () => {
    await app?.stop();
    await desktop?.stop();
  });

  it('파일›저장하기 writes the document back atomically with its permissions', async () => {
    const before = await stat(original);
    const digest = await fileDigest(original);
    await app.markUnsaved('main', 0);
    const window = await app.xWindowTitled('doc.hwp - Pagewren');
    await chooseMenuItem(desktop, window.id, '파일›저장하기');
    await waitFor(async () => (await stat(original)).ino !== before.ino, 'the file to be replaced by a rename');
    const after = await stat(original);
    assert.equal(after.mode & 0o777, 0o640, 'permissions kept');
    assert.deepEqual(await fileDigest(original), digest, 'same bytes');
    assert.deepEqual(await leftovers(folder), [], 'no temporary file left');
    await waitFor(async () => !(await app.documents('main'))[0].unsaved, 'the page to mark its document saved');
  });

  it('파일›다른 이름으로 저장하기 saves under the typed name with the extension added, grants and records it', async () => {
    const since = Date.now();
    const window = await app.xWindowTitled('doc.hwp - Pagewren');
    await chooseMenuItem(desktop, window.id, '파일›다른 이름으로 저장하기');
    const dialog = await app.xWindowTitled('다른 이름으로 저장하기');
    await sleep(800);
    await desktop.screenshot('save-dialog');
    await desktop.activate(dialog.id);
    await desktop.key('ctrl+a');
    await desktop.type('최종본');
    await sleep(300);
    await desktop.key('Return');
    const saved = join(folder, '최종본.hwp');
    await waitFor(() => stat(saved).then(() => true, () => false), `${saved} to be written`);
    assert.deepEqual(await fileDigest(saved), await fileDigest(original), 'the document\'s bytes');
    assert.deepEqual(await leftovers(folder), []);
    await app.xWindowTitled('최종본.hwp - Pagewren');
    const read = await app.value('main', (path) => window.__PAGEWREN__.invoke('read_file', { path })
      .then((bytes) => bytes.length), saved);
    assert.equal(read, (await readFile(saved)).length, 'the window may read the new file');
    const text = await recentFile(app.home);
    const { expected, times } = expectRecent(text, [saved, original], { since: since - 60000, until: Date.now() });
    assert.equal(text, expected);
    assert.ok(times);
    assert.ok(JSON.parse(text)[0].openedAt >= since, 'the new entry is stamped now');
  });
});
