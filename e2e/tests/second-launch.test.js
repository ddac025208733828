import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { Desktop } from '../lib/desktop.js';
import { App } from '../lib/app.js';
import { waitFor, sleep } from '../lib/process.js';
import { makeDocument, fileDigest } from '../lib/fixtures.js';

describe('a second launch while the app runs', () => {
  let desktop;
  let app;
  before(async () => {
    desktop = await Desktop.start('second');
    app = await App.launch(desktop);
    await app.settled('main');
  });
  after(async () => {
    await app?.stop();
    await desktop?.stop();
  });

  it('hands its document to a new window of the first process and exits 0', async () => {
    const folder = join(app.home.HOME, 'elsewhere');
    const path = await makeDocument(folder, '회의록.hwp');
    assert.equal(await app.launchAgain(['회의록.hwp'], folder), 0, 'the second process exits 0');
    const [held] = await app.settled('doc-1');
    assert.deepEqual({ path: held.path, size: held.size, sha256: held.sha256 }, { path, ...(await fileDigest(path)) });
    await app.xWindowTitled('회의록.hwp - Pagewren');
    // "main" was ready, so it kept its blank document instead of taking this one.
    assert.deepEqual((await app.documents('main')).map((d) => d.path), [null]);
  });

  it('brings the window that holds the document forward instead of opening it again', async () => {
    const main = await app.xWindowTitled('새 문서 - Pagewren');
    const holder = await app.xWindowTitled('회의록.hwp - Pagewren');
    await desktop.activate(main.id);
    assert.equal(await desktop.activeWindow(), main.id);
    const folder = join(app.home.HOME, 'elsewhere');
    assert.equal(await app.launchAgain([join(folder, '회의록.hwp')], '/'), 0);
    await waitFor(async () => (await desktop.activeWindow()) === holder.id, 'the holder to become the active window');
    await sleep(500);
    assert.equal((await app.xWindows()).length, 2, 'no third window');
    assert.equal((await app.documents('doc-1')).length, 1, 'not opened twice');
  });
});
