import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { Desktop } from '../lib/desktop.js';
import { App } from '../lib/app.js';
import { waitFor, sleep } from '../lib/process.js';
import { makeDocument } from '../lib/fixtures.js';

const QUESTION = '창이 응답하지 않아요';

async function launchWith(desktop, names) {
  const home = await desktop.freshHome();
  const folder = join(home.HOME, 'docs');
  for (const name of names) await makeDocument(folder, name);
  return App.launch(desktop, { args: names, cwd: folder, home });
}

// Unsaved work, then a page that never runs anything again.
async function hangWithUnsavedWork(app, label) {
  assert.equal(await app.markUnsaved(label, 0), true);
  await waitFor(async () => (await app.documents(label))[0].unsaved, `"${label}" to hold unsaved work`);
  await sleep(300);  // set_dirty reaches the shell
  await app.value(label, () => {
    setTimeout(() => { for (;;) { /* hung */ } }, 200);
    return true;
  });
  await sleep(600);
}

async function makeUnsaved(app, label) {
  assert.equal(await app.markUnsaved(label, 0), true);
  await waitFor(async () => (await app.documents(label))[0].unsaved, `"${label}" to hold unsaved work`);
  await sleep(300);  // set_dirty reaches the shell
}

// Every key event the page sees, from now on.
async function recordKeys(app, label) {
  await app.value(label, () => {
    window.__seenKeys = [];
    for (const type of ['keydown', 'keyup', 'keypress']) {
      window.addEventListener(type, (event) => window.__seenKeys.push(`${event.type} ${event.key}`), true);
    }
    return true;
  });
}

// The question's second button closes without saving; Enter alone keeps waiting.
async function closeWithoutSaving(desktop, question) {
  await desktop.activate(question.id);
  await sleep(300);
  await desktop.key('Tab', 'Return');
}

describe('a page that hangs', () => {
  let desktop;
  before(async () => {
    desktop = await Desktop.start('hung');
  });
  after(async () => {
    await desktop?.stop();
  });

  it('a dirty window whose page loops for ever is closed after the native question', async () => {
    const app = await launchWith(desktop, ['멈춤.hwp']);
    try {
      await app.settled('main');
      const window = await app.xWindowTitled('멈춤.hwp - Pagewren');
      await hangWithUnsavedWork(app, 'main');
      const closedAt = Date.now();
      await desktop.closeWindow(window.id);
      const question = await app.xWindowTitled(QUESTION, { timeout: 30000 });
      console.log(`the native question came ${Date.now() - closedAt} ms after the close`);
      await desktop.screenshot('hung-page-question');
      assert.ok((await app.xWindows()).some((w) => w.id === window.id), 'the window waits for the answer');
      await closeWithoutSaving(desktop, question);
      await waitFor(async () => (await app.xWindows()).length === 0, 'the window to close');
      assert.equal(await app.exitCode(), 0);
    } finally {
      await app.stop();
    }
  });

  it('a quit with such a window asks about it, closes it and exits', async () => {
    const app = await launchWith(desktop, ['멈춤.hwp', '정상.hwp']);
    try {
      await app.settled('main');
      await app.settled('doc-1');
      const other = await app.xWindowTitled('정상.hwp - Pagewren');
      await hangWithUnsavedWork(app, 'main');
      await desktop.activate(other.id);
      await desktop.key('ctrl+q');
      const question = await app.xWindowTitled(QUESTION, { timeout: 30000 });
      assert.equal(await app.exitCode({ timeout: 300 }), 'still running', 'not before the answer');
      await closeWithoutSaving(desktop, question);
      assert.equal(await app.exitCode(), 0);
    } finally {
      await app.stop();
    }
  });

  it('a page that only keeps its user reading its prompt sees no key and is not asked about', async () => {
    const app = await launchWith(desktop, ['읽는중.hwp']);
    try {
      await app.settled('main');
      const window = await app.xWindowTitled('읽는중.hwp - Pagewren');
      await app.markUnsaved('main', 0);
      await waitFor(async () => (await app.documents('main'))[0].unsaved, '"main" to hold unsaved work');
      await sleep(300);
      await recordKeys(app, 'main');
      await desktop.closeWindow(window.id);
      await waitFor(() => app.promptShown('main'), 'the page to ask about its unsaved document');
      await sleep(10000);  // the close stays unanswered while the user reads
      assert.deepEqual(await app.value('main', () => window.__seenKeys), [], 'no key event reached the page');
      assert.equal((await app.xWindows()).some((w) => w.title === QUESTION), false, 'no native question');
      await app.answerPrompt('main', '저장 안 함');
      assert.equal(await app.exitCode(), 0);
    } finally {
      await app.stop();
    }
  });

  it("the native question goes once the page comes back, and the page's cancel keeps the window", async () => {
    const app = await launchWith(desktop, ['느림.hwp']);
    try {
      await app.settled('main');
      const window = await app.xWindowTitled('느림.hwp - Pagewren');
      assert.equal(await app.markUnsaved('main', 0), true);
      await waitFor(async () => (await app.documents('main'))[0].unsaved, '"main" to hold unsaved work');
      await sleep(300);
      await app.value('main', () => {
        setTimeout(() => { const end = Date.now() + 12000; while (Date.now() < end) { /* busy */ } }, 100);
        return true;
      });
      await sleep(300);
      const closedAt = Date.now();
      await desktop.closeWindow(window.id);
      await app.xWindowTitled(QUESTION, { timeout: 30000 });
      console.log(`the native question came ${Date.now() - closedAt} ms after the close`);
      await waitFor(async () => !(await app.xWindows()).some((w) => w.title === QUESTION),
        'the question to be withdrawn once the page runs again', { timeout: 20000 });
      await waitFor(() => app.promptShown('main'), 'the page to show its own prompt');
      await app.answerPrompt('main', '취소');
      await sleep(1500);
      assert.ok((await app.xWindows()).some((w) => w.id === window.id), 'the window stays, as the page answered');
      assert.equal((await app.xWindows()).some((w) => w.title === QUESTION), false, 'no question comes back');
      assert.equal(await app.exitCode({ timeout: 300 }), 'still running');
      assert.equal((await app.documents('main'))[0].unsaved, true);
    } finally {
      await app.stop();
    }
  });

  it('closing a hung window without saving also ends the save dialog it shows', async () => {
    const app = await launchWith(desktop, ['다른창.hwp', '대화상자.hwp']);
    try {
      await app.settled('main');
      await app.settled('doc-1');
      const main = await app.xWindowTitled('다른창.hwp - Pagewren');
      await app.value('doc-1', () => {
        window.__PAGEWREN__.invoke('save_as', new Uint8Array([1, 2, 3]), { headers: { 'x-name': 'a.hwp' } })
          .catch(() => {});
        return true;
      });
      await app.xWindowTitled('다른 이름으로 저장하기');
      await hangWithUnsavedWork(app, 'doc-1');
      await desktop.activate(main.id);
      await desktop.key('ctrl+q');
      const question = await app.xWindowTitled(QUESTION, { timeout: 30000 });
      await makeUnsaved(app, 'main');  // the quit goes on with main once doc-1 is done
      await closeWithoutSaving(desktop, question);
      await waitFor(async () => (await app.xWindows()).length === 1, 'doc-1 and its dialog to go',
        { timeout: 10000 });
      assert.deepEqual((await app.xWindows()).map((w) => w.title), ['다른창.hwp - Pagewren']);
      await app.reattach();  // WebKit ended the session with doc-1's page
      await waitFor(() => app.promptShown('main'), 'the quit to go on with "main"');
      await app.answerPrompt('main', '저장 안 함');
      assert.equal(await app.exitCode(), 0);
    } finally {
      await app.stop();
    }
  });
});
