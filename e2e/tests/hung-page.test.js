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
      await desktop.closeWindow(window.id);
      const question = await app.xWindowTitled(QUESTION, { timeout: 30000 });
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
});
