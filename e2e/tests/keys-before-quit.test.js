import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { Desktop } from '../lib/desktop.js';
import { App } from '../lib/app.js';
import { waitFor, sleep } from '../lib/process.js';
import { makeDocument } from '../lib/fixtures.js';

const RUNS = 4;

async function launchWith(desktop, name) {
  const home = await desktop.freshHome();
  const folder = join(home.HOME, 'docs');
  await makeDocument(folder, name);
  return App.launch(desktop, { args: [name], cwd: folder, home });
}

// A page whose "x" makes its document unsaved, as typing would.
async function editOnKey(app, window) {
  await app.value('main', () => {
    window.addEventListener('keydown', (event) => {
      if (event.key === 'x') window.__pagewrenTest.markUnsaved(0);
    });
    return true;
  });
  await app.desktop.activate(window.id);
  await app.desktop.x('xdotool', ['mousemove', '--window', String(window.id), '640', '400', 'click', '1']);
  await sleep(300);
}

// "x" and at once the request, with no pause between them.
const requests = [
  { what: 'Ctrl+Q', send: (desktop) => desktop.x('xdotool', ['key', '--delay', '0', 'x', 'ctrl+q']) },
  {
    what: 'a close from the window manager',
    send: (desktop, window) => desktop.x('sh', ['-c',
      `xdotool key --delay 0 x && wmctrl -i -c 0x${window.id.toString(16)}`]),
  },
];

describe('a key that makes the document unsaved, followed at once by a quit or a close', () => {
  let desktop;
  before(async () => {
    desktop = await Desktop.start('keys');
  });
  after(async () => {
    await desktop?.stop();
  });

  for (const request of requests) {
    it(`${request.what} asks about the change the key made, every time`, async () => {
      for (let run = 1; run <= RUNS; run++) {
        const app = await launchWith(desktop, '타자.hwp');
        try {
          await app.settled('main');
          const window = await app.xWindowTitled('타자.hwp - Pagewren');
          await editOnKey(app, window);
          const sentAt = Date.now();
          await request.send(desktop, window);
          assert.equal(await app.exitCode({ timeout: 1500 }), 'still running', `run ${run}: no exit over unsaved work`);
          await waitFor(() => app.promptShown('main'), `run ${run}: the page to ask about its document`);
          console.log(`run ${run}: asked ${Date.now() - sentAt} ms after the request`);
          assert.equal((await app.documents('main'))[0].unsaved, true);
          await app.answerPrompt('main', '저장 안 함');
          assert.equal(await app.exitCode(), 0, `run ${run}: the answer ends the program`);
        } finally {
          await app.stop();
        }
      }
    });
  }
});
