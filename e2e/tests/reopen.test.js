import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { Desktop } from '../lib/desktop.js';
import { App } from '../lib/app.js';
import { waitFor, sleep } from '../lib/process.js';
import { makeDocument, fileDigest } from '../lib/fixtures.js';
import { chooseMenuItem } from '../lib/menu.js';
import { webProcesses, transientFor, dismiss } from '../lib/crashes.js';

const held = (documents) => documents.map(({ path, size, sha256 }) => ({ path, size, sha256 }));
const onDisk = async (path) => ({ path, ...(await fileDigest(path)) });

// The program started on one new document, which "main" shows.
async function launchWithDocument(desktop, name) {
  const home = await desktop.freshHome();
  const path = await makeDocument(join(home.HOME, '문서함'), name, { size: 20000 });
  const app = await App.launch(desktop, { args: [path], home });
  assert.deepEqual(held(await app.settled('main')), [await onDisk(path)]);
  const window = await app.xWindowTitled(`${name} - Pagewren`);
  return { app, path, window };
}

describe('a document its window no longer shows', () => {
  let desktop;
  let app;
  let path;
  let window;
  before(async () => {
    desktop = await Desktop.start('reopen');
    ({ app, path, window } = await launchWithDocument(desktop, '계획서.hwp'));
  });
  after(async () => {
    await app?.stop();
    await desktop?.stop();
  });

  async function closeTheDocument() {
    await chooseMenuItem(desktop, window.id, '파일›문서 닫기');
    await app.settled('main', 0);
  }

  it('opens again in its window by a second launch after 문서 닫기', async () => {
    await closeTheDocument();
    assert.equal(await app.launchAgain([path], '/'), 0, 'the second process exits 0');
    assert.deepEqual(held(await app.settled('main')), [await onDisk(path)]);
    await app.xWindowTitled('계획서.hwp - Pagewren');
    assert.equal((await app.xWindows()).length, 1, 'no other window');
  });

  it('opens again in its window from the recent list after 문서 닫기', async () => {
    await closeTheDocument();
    const open = (key) => window.__PAGEWREN__.invoke('recent_open', { key });
    assert.deepEqual(await app.evaluate('main', open, path), { ok: true, value: null });
    assert.deepEqual(held(await app.settled('main')), [await onDisk(path)]);
    assert.equal((await app.xWindows()).length, 1, 'no other window');
  });

  it('opening it while it is shown changes nothing but the focus', async () => {
    assert.equal(await app.launchAgain([path], '/'), 0);
    await sleep(1000);
    assert.equal((await app.documents('main')).length, 1, 'not opened twice');
    assert.equal((await app.xWindows()).length, 1, 'no other window');
  });
});

describe('a window whose web process is killed', () => {
  let desktop;
  let app;
  let path;
  let window;
  before(async () => {
    desktop = await Desktop.start('crash');
    ({ app, path, window } = await launchWithDocument(desktop, '일지.hwpx'));
  });
  after(async () => {
    await app?.stop();
    await desktop?.stop();
  });

  it('comes back from disk when the window\'s web process is killed, and says so', async () => {
    assert.equal(await app.markUnsaved('main'), true);
    const [victim, ...others] = await webProcesses(app.process.pid);
    assert.ok(victim, 'a web process of the program');
    assert.deepEqual(others, [], 'one window, one web process');
    process.kill(victim, 'SIGKILL');
    await waitFor(async () => {
      const now = await webProcesses(app.process.pid);
      return now.length === 1 && now[0] !== victim;
    }, 'a new web process for the reloaded page');
    await app.reattach();
    const documents = await waitFor(async () => {
      const list = await app.documents('main').catch(() => null);
      return list?.length === 1 && list;
    }, 'the reloaded page to hold the document', { timeout: 30000 });
    assert.deepEqual(held(documents), [await onDisk(path)], 'the saved state, from disk');
    assert.equal(documents[0].unsaved, false);
    await app.xWindowTitled('일지.hwpx - Pagewren');
    // Its unsaved work is gone: the window tells its user so.
    const notice = await app.xWindowTitled('페이지가 멈췄어요');
    assert.equal(await transientFor(desktop, notice.id), window.id, 'the notice belongs to the window');
    await desktop.screenshot('crash-notice');
    await dismiss(desktop, notice);
    await waitFor(async () => !(await app.xWindows()).some((w) => w.id === notice.id), 'the notice to go');
    // Nothing holds the window back now: its unsaved work died with the page.
    await desktop.closeWindow(window.id);
    assert.equal(await app.exitCode(), 0, 'the last window closed without a question');
  });
});
