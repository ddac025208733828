import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { Desktop } from '../lib/desktop.js';
import { App } from '../lib/app.js';
import { startGroup, stopGroup, waitFor, sleep } from '../lib/process.js';
import { makeDocument, recentFile } from '../lib/fixtures.js';

const LAUNCH_NOT_HANDED = 'Pagewren 이 끝나는 중이라 문서를 넘기지 못했어요. 잠시 후 다시 열어 주세요.';

const ROUNDS = 2;

// The outcome of a second launch whose request reaches the first process in
// the same moment as the last answer of a quit.
async function launchAgainstTheQuit(desktop, round) {
  const home = await desktop.freshHome();
  const folder = join(home.HOME, 'docs');
  const name = `늦은-${round}.hwp`;
  const path = await makeDocument(folder, name);
  await makeDocument(folder, '초안.hwp');
  const app = await App.launch(desktop, { args: ['초안.hwp'], cwd: folder, home });
  let second;
  try {
    await app.settled('main');
    assert.equal(await app.markUnsaved('main', 0), true);
    await waitFor(async () => (await app.documents('main'))[0].unsaved, 'unsaved work in "main"');
    await sleep(300);
    const [window] = await app.xWindows();
    await desktop.activate(window.id);
    await desktop.key('ctrl+q');
    await waitFor(() => app.promptShown('main'), 'the quit to ask "main"');
    // The page answers in a moment; meanwhile the first process is frozen, so
    // that the answer and the second launch's request wait for it together.
    await app.value('main', () => {
      setTimeout(() => window.__PAGEWREN__.invoke('confirm_close').catch(() => {}), 700);
      return true;
    });
    process.kill(app.process.pid, 'SIGSTOP');
    const log = join(desktop.root, `second-${round}.log`);
    second = startGroup(app.binary, [name], { cwd: folder, env: desktop.env(home), log });
    await sleep(2500);
    process.kill(app.process.pid, 'SIGCONT');
    assert.equal(await app.exitCode(), 0, 'the quit ends the first process with 0');

    const status = await Promise.race([second.exited, sleep(20000).then(() => 'still running')]);
    if (status === 'still running') {
      // It waited for the first to end and started in its place.
      const shown = await waitFor(async () => (await desktop.windows())
        .find((w) => w.pid === second.pid && w.title === `${name} - Pagewren`), 'the new instance to show it');
      await desktop.activate(shown.id);
      await desktop.key('ctrl+q');
      assert.equal(await Promise.race([second.exited, sleep(10000).then(() => 'still running')]), 0,
        'the new instance ends with 0');
      return 'opened by a new instance';
    }
    if (status === 0) {
      const recent = await recentFile(home);
      assert.ok(recent && JSON.parse(recent).some((e) => e.key === path),
        `exit 0 only when the running app took the document (recent: ${recent})`);
      return 'handed to the running app';
    }
    assert.match(await readFile(log, 'utf8'), new RegExp(LAUNCH_NOT_HANDED), 'a non-zero exit says why');
    return `refused with ${status}`;
  } finally {
    try { process.kill(app.process.pid, 'SIGCONT'); } catch { /* gone */ }
    await stopGroup(second, 1000);
    await app.stop();
  }
}

describe('a second launch while the app quits', () => {
  let desktop;
  before(async () => {
    desktop = await Desktop.start('launch-quit');
  });
  after(async () => {
    await desktop?.stop();
  });

  it('either opens its document or exits non-zero with a sentence, never 0 with the document nowhere', async () => {
    const outcomes = [];
    for (let round = 1; round <= ROUNDS; round++) outcomes.push(await launchAgainstTheQuit(desktop, round));
    console.log(`outcomes: ${outcomes.join('; ')}`);
  });
});
