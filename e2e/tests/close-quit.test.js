import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { Desktop } from '../lib/desktop.js';
import { App } from '../lib/app.js';
import { waitFor, sleep } from '../lib/process.js';
import { makeDocument } from '../lib/fixtures.js';

async function launchWith(desktop, names) {
  const home = await desktop.freshHome();
  const folder = join(home.HOME, 'docs');
  await mkdir(folder, { recursive: true });
  for (const name of names) await makeDocument(folder, name);
  const app = await App.launch(desktop, { args: names, cwd: folder, home });
  return app;
}

async function makeUnsaved(app, label) {
  assert.equal(await app.markUnsaved(label, 0), true);
  await waitFor(async () => (await app.documents(label))[0].unsaved, `"${label}" to hold unsaved work`);
  // set_dirty travels to the shell after the page's report.
  await sleep(300);
}

describe('closing and quitting', () => {
  let desktop;
  before(async () => {
    desktop = await Desktop.start('close');
  });
  after(async () => {
    await desktop?.stop();
  });

  it('holds back closing a window with unsaved work until its page answers', async () => {
    const app = await launchWith(desktop, ['초안.hwp']);
    try {
      await app.settled('main');
      const window = await app.xWindowTitled('초안.hwp - Pagewren');
      await makeUnsaved(app, 'main');
      await desktop.closeWindow(window.id);
      await waitFor(() => app.promptShown('main'), 'the page to ask about its unsaved document');
      assert.ok((await app.xWindows()).some((w) => w.id === window.id), 'the window stayed open');
      await app.answerPrompt('main', '저장 안 함');
      await waitFor(async () => (await app.xWindows()).length === 0, 'the window to close');
      assert.equal(await app.exitCode(), 0, 'the last window gone, the app ends with 0');
    } finally {
      await app.stop();
    }
  });

  it('Ctrl+Q with nothing unsaved ends the process with status 0', async () => {
    const app = await launchWith(desktop, []);
    try {
      await app.settled('main');
      const window = await app.xWindowTitled('새 문서 - Pagewren');
      await desktop.activate(window.id);
      await desktop.key('ctrl+q');
      assert.equal(await app.exitCode(), 0);
    } finally {
      await app.stop();
    }
  });

  it('a quit asks the unsaved windows one after another, in window order', async () => {
    const app = await launchWith(desktop, ['첫째.hwp', '둘째.hwp']);
    try {
      await app.settled('main');
      await app.settled('doc-1');
      const first = await app.xWindowTitled('첫째.hwp - Pagewren');
      const second = await app.xWindowTitled('둘째.hwp - Pagewren');
      await makeUnsaved(app, 'main');
      await makeUnsaved(app, 'doc-1');
      await desktop.activate(second.id);
      await desktop.key('ctrl+q');
      await waitFor(() => app.promptShown('main'), '"main" to be asked first');
      assert.equal(await app.promptShown('doc-1'), false, '"doc-1" waits its turn');
      assert.equal(await desktop.activeWindow(), first.id, 'the asked window has the focus');
      await app.answerPrompt('main', '저장 안 함');
      await waitFor(() => app.promptShown('doc-1'), '"doc-1" to be asked next');
      await waitFor(async () => (await desktop.activeWindow()) === second.id, '"doc-1" to take the focus');
      assert.equal(await app.exitCode({ timeout: 300 }), 'still running', 'not before the last answer');
      assert.equal((await app.xWindows()).length, 2, 'both windows stay until the quit ends');
      await app.answerPrompt('doc-1', '저장 안 함');
      assert.equal(await app.exitCode(), 0);
    } finally {
      await app.stop();
    }
  });

  it('a window edited again after it answered is asked again before the quit ends', async () => {
    const app = await launchWith(desktop, ['첫째.hwp', '둘째.hwp']);
    try {
      await app.settled('main');
      await app.settled('doc-1');
      await app.xWindowTitled('첫째.hwp - Pagewren');
      const second = await app.xWindowTitled('둘째.hwp - Pagewren');
      await makeUnsaved(app, 'main');
      await makeUnsaved(app, 'doc-1');
      await desktop.activate(second.id);
      await desktop.key('ctrl+q');
      await waitFor(() => app.promptShown('main'), '"main" to be asked first');
      await app.answerPrompt('main', '저장');
      await waitFor(async () => !(await app.documents('main'))[0].unsaved, '"main" to be saved');
      await waitFor(() => app.promptShown('doc-1'), '"doc-1" to be asked next');
      await makeUnsaved(app, 'main');  // new work in "main" while "doc-1" is asked
      await app.answerPrompt('doc-1', '저장 안 함');
      await waitFor(() => app.promptShown('main'), '"main" to be asked about its new work');
      assert.equal(await app.exitCode({ timeout: 300 }), 'still running', 'no exit over unsaved work');
      await app.answerPrompt('main', '저장 안 함');
      assert.equal(await app.exitCode(), 0);
    } finally {
      await app.stop();
    }
  });
});
