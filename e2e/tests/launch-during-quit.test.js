import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { Desktop } from '../lib/desktop.js';
import { App } from '../lib/app.js';
import { startGroup, stopGroup, waitFor, sleep } from '../lib/process.js';
import { makeDocument } from '../lib/fixtures.js';

const ROUNDS = 2;

// "main" with unsaved work and the quit asking it; the folder holds `name`.
async function quitAsking(desktop, name) {
  const home = await desktop.freshHome();
  const folder = join(home.HOME, 'docs');
  await makeDocument(folder, name);
  await makeDocument(folder, '초안.hwp');
  const app = await App.launch(desktop, { args: ['초안.hwp'], cwd: folder, home });
  await app.settled('main');
  assert.equal(await app.markUnsaved('main', 0), true);
  await waitFor(async () => (await app.documents('main'))[0].unsaved, 'unsaved work in "main"');
  await sleep(300);
  const [window] = await app.xWindows();
  await desktop.activate(window.id);
  await desktop.key('ctrl+q');
  await waitFor(() => app.promptShown('main'), 'the quit to ask "main"');
  return { app, home, folder };
}

function launch(desktop, app, home, folder, name, log) {
  return startGroup(app.binary, [name], { cwd: folder, env: desktop.env(home), log: join(desktop.root, log) });
}

const within = (process, ms) => Promise.race([process.exited, sleep(ms).then(() => 'still running')]);

// A launch refused by an ending program starts in its place and shows its
// document in a window of its own; a quit there ends it with 0.
async function expectNewInstanceShowing(desktop, second, name) {
  const shown = await waitFor(async () => (await desktop.windows())
    .find((w) => w.pid === second.pid && w.title === `${name} - Pagewren`), 'the new instance to show it',
  { timeout: 30000 });
  await desktop.activate(shown.id);
  await desktop.key('ctrl+q');
  assert.equal(await within(second, 10000), 0, 'the new instance ends with 0');
}

describe('a second launch while a quit asks', () => {
  let desktop;
  before(async () => {
    desktop = await Desktop.start('launch-quit');
  });
  after(async () => {
    await desktop?.stop();
  });

  it('waits, and opens in the running program when the quit is cancelled', async () => {
    const { app, home, folder } = await quitAsking(desktop, '다음.hwp');
    let second;
    try {
      second = launch(desktop, app, home, folder, '다음.hwp', 'second-cancel.log');
      assert.equal(await within(second, 2500), 'still running', 'no answer while the quit runs');
      await app.answerPrompt('main', '취소');
      assert.equal(await within(second, 10000), 0, 'taken once the quit was cancelled');
      const shown = await app.xWindowTitled('다음.hwp - Pagewren');
      assert.equal(shown.pid, app.process.pid, 'shown by the running program');
      assert.equal(await app.exitCode({ timeout: 1000 }), 'still running', 'which keeps running');
    } finally {
      await stopGroup(second, 1000);
      await app.stop();
    }
  });

  it('waits, and starts a new instance that opens it when the quit ends the program', async () => {
    const { app, home, folder } = await quitAsking(desktop, '다음.hwp');
    let second;
    try {
      second = launch(desktop, app, home, folder, '다음.hwp', 'second-quit.log');
      assert.equal(await within(second, 2500), 'still running', 'no answer while the quit runs');
      await app.answerPrompt('main', '저장 안 함');
      assert.equal(await app.exitCode(), 0, 'the quit ends the first program with 0');
      await expectNewInstanceShowing(desktop, second, '다음.hwp');
    } finally {
      await stopGroup(second, 1000);
      await app.stop();
    }
  });

  // The launch's request reaches the first process in the same moment as the
  // quit's last answer: whichever it meets first, the program ends, so the
  // launch starts a new instance.
  it('that meets the last answer of the quit is opened by a new instance', async () => {
    for (let round = 1; round <= ROUNDS; round++) {
      const name = `늦은-${round}.hwp`;
      const { app, home, folder } = await quitAsking(desktop, name);
      let second;
      try {
        // The page answers in a moment; meanwhile the first process is frozen, so
        // that the answer and the second launch's request wait for it together.
        await app.value('main', () => {
          setTimeout(() => window.__PAGEWREN__.invoke('confirm_close').catch(() => {}), 700);
          return true;
        });
        process.kill(app.process.pid, 'SIGSTOP');
        second = launch(desktop, app, home, folder, name, `second-${round}.log`);
        await sleep(2500);
        process.kill(app.process.pid, 'SIGCONT');
        assert.equal(await app.exitCode(), 0, 'the quit ends the first process with 0');
        assert.equal(await within(second, 1000), 'still running', `round ${round}: not answered 0 by a program that ended`);
        await expectNewInstanceShowing(desktop, second, name);
      } finally {
        try { process.kill(app.process.pid, 'SIGCONT'); } catch { /* gone */ }
        await stopGroup(second, 1000);
        await app.stop();
      }
    }
  });
});
