import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { Desktop } from '../lib/desktop.js';
import { App } from '../lib/app.js';
import { waitFor } from '../lib/process.js';
import { makeDocument } from '../lib/fixtures.js';

// Arguments that GLib or GTK would read as their options, each followed by a
// document. Those that name a .hwp file are documents too.
const CASES = [
  { arg: '--display=x.hwp', document: true },
  { arg: '--gapplication-service', document: false },
  { arg: '--gtk-module=m.hwp', document: true },
  { arg: '--help', document: false },
  { arg: '--', document: false },
  { arg: '-x.hwp', document: true },
];

async function quitWithCtrlQ(desktop, app) {
  const [window] = await app.xWindows();
  await desktop.activate(window.id);
  await desktop.key('ctrl+q');
  return app.exitCode();
}

describe('no argument is taken as an option', () => {
  let desktop;
  let home;
  let folder;
  const paths = {};
  before(async () => {
    desktop = await Desktop.start('arguments');
    home = await desktop.freshHome();
    folder = join(home.HOME, 'docs');
    paths.plain = await makeDocument(folder, 'plain.hwp');
    for (const { arg, document } of CASES) if (document) paths[arg] = await makeDocument(folder, arg);
  });
  after(async () => {
    await desktop?.stop();
  });

  it('as the first launch: every case opens its documents and exits 0 at the end', async () => {
    for (const { arg, document } of CASES) {
      const app = await App.launch(desktop, { args: [arg, 'plain.hwp'], cwd: folder, home });
      try {
        const [first] = await app.settled('main');
        if (document) {
          assert.equal(first.path, paths[arg], `${arg}: "main" holds it`);
          const [second] = await app.settled('doc-1');
          assert.equal(second.path, paths.plain, `${arg}: then plain.hwp`);
        } else {
          assert.equal(first.path, paths.plain, `${arg}: "main" holds plain.hwp`);
        }
        assert.equal((await app.xWindows()).length, document ? 2 : 1, `${arg}: its windows`);
        assert.equal(await quitWithCtrlQ(desktop, app), 0, `${arg}: exit status`);
        const log = await readFile(app.log, 'utf8');
        assert.doesNotMatch(log, /Failed to load module|cannot open display|Usage:|Unknown option/i, `${arg}: nothing of GTK or GLib's options: ${log}`);
      } finally {
        await app.stop();
      }
    }
  });

  it('as a second launch: every case hands its documents to the running app and exits 0', async () => {
    const app = await App.launch(desktop, { args: [], cwd: folder, home });
    try {
      await app.settled('main');
      let windows = 1;
      for (const { arg, document } of CASES) {
        assert.equal(await app.launchAgain([arg, 'plain.hwp'], folder), 0, `${arg}: the second launch's status`);
        const expected = document ? [paths[arg], paths.plain] : [paths.plain];
        const labels = [];
        for (let i = 0; i < expected.length; i++) labels.push(`doc-${windows + i}`);
        for (const [i, label] of labels.entries()) {
          const [held] = await app.settled(label);
          assert.equal(held.path, expected[i], `${arg}: ${label}`);
        }
        windows += labels.length;
        // A document still open would only be brought forward: close what the case opened.
        for (const w of await app.xWindows()) if (w.title !== '새 문서 - Pagewren') await desktop.closeWindow(w.id);
        await waitFor(async () => (await app.xWindows()).length === 1, `${arg}: its windows to close`);
      }
      assert.equal(await quitWithCtrlQ(desktop, app), 0);
    } finally {
      await app.stop();
    }
  });
});
