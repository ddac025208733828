import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { Desktop } from '../lib/desktop.js';
import { App } from '../lib/app.js';
import { waitFor, sleep } from '../lib/process.js';
import { makeDocument } from '../lib/fixtures.js';
import { webProcesses, newWebProcess, killPage, transientFor, dismiss } from '../lib/crashes.js';

const PAGE_STOPPED = '페이지가 멈췄어요';
const WINDOW_CLOSED = '창을 닫았어요';

// "main" on the first document, then "doc-1" on the second by a second
// launch, so that each window's web process is known.
async function twoWindows(desktop, first, second) {
  const home = await desktop.freshHome();
  const folder = join(home.HOME, 'docs');
  const paths = [await makeDocument(folder, first), await makeDocument(folder, second)];
  const app = await App.launch(desktop, { args: [first], cwd: folder, home });
  await app.settled('main');
  const [mainPage] = await webProcesses(app.process.pid);
  assert.ok(mainPage, 'a web process for "main"');
  assert.equal(await app.launchAgain([second], folder), 0);
  await app.settled('doc-1');
  const otherPage = await newWebProcess(app, [mainPage], 'the web process of "doc-1"');
  return { app, paths, mainPage, otherPage };
}

async function makeUnsaved(app, label) {
  assert.equal(await app.markUnsaved(label, 0), true);
  await waitFor(async () => (await app.documents(label))[0].unsaved, `"${label}" to hold unsaved work`);
  await sleep(300);  // set_dirty reaches the shell
}

describe('a crash while a close or a quit waits on the window', () => {
  let desktop;
  before(async () => {
    desktop = await Desktop.start('crash-close');
  });
  after(async () => {
    await desktop?.stop();
  });

  it('the quit goes on to the next window when the asked page dies', async () => {
    const { app, mainPage } = await twoWindows(desktop, '첫째.hwp', '둘째.hwp');
    try {
      const main = await app.xWindowTitled('첫째.hwp - Pagewren');
      const other = await app.xWindowTitled('둘째.hwp - Pagewren');
      await makeUnsaved(app, 'main');
      await makeUnsaved(app, 'doc-1');
      await desktop.activate(other.id);
      await desktop.key('ctrl+q');
      await waitFor(() => app.promptShown('main'), '"main" to be asked first');

      process.kill(mainPage, 'SIGKILL');
      await app.reattach();
      await waitFor(() => app.promptShown('doc-1'), '"doc-1" to be asked once "main" died');
      // "main" lost its unsaved work: it says so, in its own window.
      const notice = await app.xWindowTitled(PAGE_STOPPED);
      assert.equal(await transientFor(desktop, notice.id), main.id, 'the notice belongs to "main"');
      assert.equal(await app.exitCode({ timeout: 300 }), 'still running', 'not before doc-1 answers');
      await app.answerPrompt('doc-1', '저장 안 함');
      assert.equal(await app.exitCode(), 0);
    } finally {
      await app.stop();
    }
  });

  it('a close that waits completes when the page dies, and says why', async () => {
    const home = await desktop.freshHome();
    const folder = join(home.HOME, 'docs');
    await makeDocument(folder, '초안.hwp');
    const app = await App.launch(desktop, { args: ['초안.hwp'], cwd: folder, home });
    try {
      await app.settled('main');
      const window = await app.xWindowTitled('초안.hwp - Pagewren');
      const [page] = await webProcesses(app.process.pid);
      await makeUnsaved(app, 'main');
      await desktop.closeWindow(window.id);
      await waitFor(() => app.promptShown('main'), 'the page to ask about its unsaved document');

      process.kill(page, 'SIGKILL');
      await waitFor(async () => !(await app.xWindows()).some((w) => w.id === window.id), 'the window to close');
      const notice = await app.xWindowTitled(WINDOW_CLOSED);
      assert.equal(await transientFor(desktop, notice.id), null, 'a notice of its own, the window is gone');
      assert.equal(await app.exitCode({ timeout: 500 }), 'still running', 'the notice is shown until read');
      await dismiss(desktop, notice);
      assert.equal(await app.exitCode(), 0, 'the last window gone, the app ends with 0');
    } finally {
      await app.stop();
    }
  });
});

describe('a page that keeps crashing', () => {
  let desktop;
  before(async () => {
    desktop = await Desktop.start('crash-loop');
  });
  after(async () => {
    await desktop?.stop();
  });

  it('takes its window with it, says why, and its document opens again', async () => {
    // The looping window is "doc-1": a new WebDriver session starts on "main".
    const { app, paths: [, path], mainPage, otherPage } = await twoWindows(desktop, 'b.hwp', 'a.hwp');
    try {
      const looping = await app.xWindowTitled('a.hwp - Pagewren');
      let page = otherPage;
      for (let kill = 1; kill <= 3; kill++) {
        page = await killPage(app, page, [mainPage]);
        assert.ok(page, `"doc-1" is reloaded after kill ${kill}`);
        await sleep(500);
      }
      assert.equal(await killPage(app, page, [mainPage], { wait: 3000 }), null, 'no reload after the fourth');
      await waitFor(async () => !(await app.xWindows()).some((w) => w.id === looping.id), 'the dead window to close');
      const notice = await app.xWindowTitled(WINDOW_CLOSED);
      await desktop.screenshot('crash-loop-notice');
      await dismiss(desktop, notice);

      await app.reattach();
      const open = (key) => window.__PAGEWREN__.invoke('recent_open', { key });
      assert.deepEqual(await app.evaluate('main', open, path), { ok: true, value: null });
      const [shown] = await app.settled('doc-2');
      assert.equal(shown.path, path, 'opened afresh in a new window');
      await app.xWindowTitled('a.hwp - Pagewren');
    } finally {
      await app.stop();
    }
  });
});
