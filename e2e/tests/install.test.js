import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, stat, cp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Desktop } from '../lib/desktop.js';
import { App } from '../lib/app.js';
import { run } from '../lib/process.js';
import { buildDir } from '../lib/paths.js';

const ID = 'org.pagewren.Pagewren';

describe('the installed program', () => {
  let prefix;
  let desktop;
  before(async () => {
    prefix = await mkdtemp(join(tmpdir(), 'pagewren-prefix-'));
    await run('cmake', ['--install', buildDir, '--prefix', join(prefix, 'staged')], { timeout: 60000 });
    // Moved away from where it was installed: nothing may point back at the build tree.
    await cp(join(prefix, 'staged'), join(prefix, 'moved'), { recursive: true });
    await rm(join(prefix, 'staged'), { recursive: true });
    desktop = await Desktop.start('install');
  });
  after(async () => {
    await desktop?.stop();
    if (prefix) await rm(prefix, { recursive: true, force: true });
  });

  it('lays out the program, the desktop entry, the icons and the document types', async () => {
    const root = join(prefix, 'moved');
    for (const file of ['bin/pagewren', `share/applications/${ID}.desktop`, `share/mime/packages/${ID}.xml`,
      ...[32, 128, 256].map((size) => `share/icons/hicolor/${size}x${size}/apps/${ID}.png`)]) {
      assert.ok((await stat(join(root, file))).isFile(), `${file} is installed`);
    }
    for (const size of [32, 128, 256]) {
      const png = await readFile(join(root, `share/icons/hicolor/${size}x${size}/apps/${ID}.png`));
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [size, size], `the ${size} px icon`);
    }
    await run('desktop-file-validate', [join(root, `share/applications/${ID}.desktop`)]);
    await run('update-mime-database', [join(root, 'share/mime')]);
    const globs = await readFile(join(root, 'share/mime/globs2'), 'utf8');
    assert.match(globs, /application\/x-hwp:\*\.hwp\n/);
    assert.match(globs, /application\/hwp\+zip:\*\.hwpx\n/);
  });

  it('starts from the prefix, shows its page and says who it is to the window manager', async () => {
    const app = await App.launch(desktop, { binary: join(prefix, 'moved', 'bin', 'pagewren'), cwd: '/' });
    try {
      assert.equal((await app.settled('main'))[0].name, '새 문서');
      const window = await app.xWindowTitled('새 문서 - Pagewren');
      const entry = await readFile(join(prefix, 'moved', `share/applications/${ID}.desktop`), 'utf8');
      const wmClass = /StartupWMClass=(.*)/.exec(entry)[1];
      const xclass = await desktop.x('xprop', ['-id', String(window.id), 'WM_CLASS']);
      assert.ok(xclass.includes(`"${wmClass}"`), `WM_CLASS ${xclass.trim()} names ${wmClass}`);
    } finally {
      await app.stop();
    }
  });
});
