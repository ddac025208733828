import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { Desktop } from '../lib/desktop.js';
import { App } from '../lib/app.js';
import { run, sleep } from '../lib/process.js';
import { toolsDir } from '../lib/paths.js';
import { makeDocument, fileDigest } from '../lib/fixtures.js';

describe('files dropped on a window', () => {
  let desktop;
  let app;
  before(async () => {
    desktop = await Desktop.start('drop');
  });
  after(async () => {
    await app?.stop();
    await desktop?.stop();
  });

  it('open in a new window, skip what is no document, and leave the page in place', async () => {
    const home = await desktop.freshHome();
    const folder = join(home.HOME, 'docs');
    const a = await makeDocument(folder, 'a.hwp');
    const b = await makeDocument(folder, '끌어 온 문서.hwpx');
    await mkdir(join(folder, 'folder.hwp'));
    await writeFile(join(folder, 'notes.txt'), 'text');
    app = await App.launch(desktop, { args: ['a.hwp'], cwd: folder, home });
    await app.settled('main');
    const main = await app.xWindowTitled('a.hwp - Pagewren');
    const g = await desktop.geometry(main.id);
    const uris = ['folder.hwp', 'notes.txt', '끌어 온 문서.hwpx', 'a.hwp'].map((n) => pathToFileURL(join(folder, n)).href);
    await desktop.x('xdotool', ['mousemove', String(g.x + 640), String(g.y + 400)]);
    await run(join(toolsDir, 'xdnd-drop'), [String(main.id), String(g.x + 640), String(g.y + 400), ...uris],
      { env: { ...process.env, DISPLAY: desktop.display } });
    const [dropped] = await app.settled('doc-1');
    assert.deepEqual({ path: dropped.path, size: dropped.size, sha256: dropped.sha256 }, { path: b, ...(await fileDigest(b)) });
    await sleep(500);
    assert.deepEqual((await app.openLabels()).map((w) => w.label).sort(), ['doc-1', 'main'],
      'one new window; a.hwp, held by "main", was not opened again');
    assert.equal(await app.url('main'), 'pagewren://localhost/index.html', '"main" still shows its page');
    assert.deepEqual((await app.documents('main')).map((d) => d.path), [a]);
  });
});
