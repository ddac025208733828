import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { Desktop } from '../lib/desktop.js';
import { App } from '../lib/app.js';
import { run, waitFor, sleep } from '../lib/process.js';
import { makeDocument } from '../lib/fixtures.js';

async function launchWith(desktop, names) {
  const home = await desktop.freshHome();
  const folder = join(home.HOME, 'docs');
  const paths = [];
  for (const name of names) paths.push(await makeDocument(folder, name));
  const app = await App.launch(desktop, { args: names, cwd: folder, home });
  return { app, paths };
}

// Starts a dialog from the window's page and leaves it open.
function openDialog(app, label, kind) {
  return app.value(label, (which) => {
    const call = which === 'save'
      ? window.__PAGEWREN__.invoke('save_as', new Uint8Array([1, 2, 3]), { headers: { 'x-name': 'copy.hwp' } })
      : window.__PAGEWREN__.invoke('pick_open_file');
    call.catch(() => {});
    return true;
  }, kind);
}

async function dialogsShown(app, count) {
  return waitFor(async () => {
    const dialogs = (await app.xWindows()).filter((w) => w.title === '열기' || w.title === '다른 이름으로 저장하기');
    return dialogs.length === count && dialogs;
  }, `${count} open dialog(s)`, { timeout: 30000 });
}

describe('file dialogs among several windows', () => {
  let desktop;
  before(async () => {
    desktop = await Desktop.start('dialogs');
  });
  after(async () => {
    await desktop?.stop();
  });

  it('eight windows each with an open dialog leave reads and saves of a ninth answering', async () => {
    const names = Array.from({ length: 9 }, (_, i) => `d${i}.hwp`);
    const { app, paths } = await launchWith(desktop, names);
    try {
      const labels = ['main', ...Array.from({ length: 8 }, (_, i) => `doc-${i + 1}`)];
      for (const label of labels) await app.settled(label);
      for (const [i, label] of labels.slice(1).entries()) await openDialog(app, label, i % 2 ? 'save' : 'open');
      await dialogsShown(app, 8);

      const read = await app.value('main', async (path) => {
        const started = performance.now();
        const bytes = await window.__PAGEWREN__.invoke('read_file', { path });
        return { value: bytes.length, ms: Math.round(performance.now() - started) };
      }, paths[0]);
      const save = await app.value('main', async (path) => {
        const started = performance.now();
        await window.__PAGEWREN__.invoke('save_over', new Uint8Array([7, 7, 7]), { headers: { 'x-path': path } });
        return { value: 'saved', ms: Math.round(performance.now() - started) };
      }, paths[0]);
      console.log(`with eight dialogs open: read_file ${read.ms} ms, save_over ${save.ms} ms`);
      assert.equal(read.value, 4096);
      assert.equal(save.value, 'saved');
      assert.deepEqual([...(await readFile(paths[0]))], [7, 7, 7]);
      assert.equal((await app.xWindows()).length, 17, 'the dialogs are still open');
    } finally {
      await app.stop();
    }
  });

  it("keys typed into a window reach its page while another window's dialog is shown", async () => {
    const { app } = await launchWith(desktop, ['a.hwp', 'b.hwp']);
    try {
      await app.settled('main');
      await app.settled('doc-1');
      const main = await app.xWindowTitled('a.hwp - Pagewren');
      await app.value('main', () => {
        window.__keysSeen = '';
        window.addEventListener('keydown', (event) => { window.__keysSeen += event.key; }, true);
        return true;
      });
      await openDialog(app, 'doc-1', 'open');
      await dialogsShown(app, 1);
      await desktop.activate(main.id);
      await sleep(300);
      await desktop.type('xyz');
      await waitFor(async () => (await app.value('main', () => window.__keysSeen)) === 'xyz',
        'the keys to reach the page of "main"', { timeout: 5000 });
    } finally {
      await app.stop();
    }
  });

  it('a quit while dialogs are open ends the program', async () => {
    const { app } = await launchWith(desktop, ['a.hwp', 'b.hwp']);
    try {
      await app.settled('main');
      await app.settled('doc-1');
      await openDialog(app, 'main', 'open');
      await openDialog(app, 'doc-1', 'save');
      await dialogsShown(app, 2);
      // The quit item's exported action, as the desktop can reach it.
      await run('gdbus', ['call', '--session', '--dest', 'org.pagewren.Pagewren',
        '--object-path', '/org/pagewren/Pagewren', '--method', 'org.gtk.Actions.Activate',
        'menu', '[<"quit">]', '{}'], { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: desktop.bus } });
      assert.equal(await app.exitCode(), 0);
    } finally {
      await app.stop();
    }
  });
});
