import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Desktop, SCREEN } from '../lib/desktop.js';
import { App } from '../lib/app.js';
import { waitFor } from '../lib/process.js';

describe('start-up without arguments', () => {
  let desktop;
  let app;
  before(async () => {
    desktop = await Desktop.start('startup');
    app = await App.launch(desktop);
  });
  after(async () => {
    await app?.stop();
    await desktop?.stop();
  });

  it('opens "main" centred at 1280×860 with the page\'s blank document', async () => {
    const documents = await app.settled('main');
    assert.deepEqual(documents.map(({ name, path, size, unsaved }) => ({ name, path, size, unsaved })),
      [{ name: '새 문서', path: null, size: null, unsaved: false }]);
    const window = await app.xWindowTitled('새 문서 - Pagewren');
    assert.equal((await app.xWindows()).length, 1, 'one window');
    const geometry = await desktop.geometry(window.id);
    assert.deepEqual([geometry.width, geometry.height], [1280, 860], 'inner size');
    assert.ok(Math.abs(geometry.x + geometry.width / 2 - SCREEN.width / 2) <= 16, `centred across: ${geometry.x}`);
    assert.ok(Math.abs(geometry.y + geometry.height / 2 - SCREEN.height / 2) <= 40, `centred down: ${geometry.y}`);
  });

  // The page's own start order (recent_list, set_dirty, the three listeners, frontend_ready) is
  // not visible from outside; what is: its window is ready (the second-launch test sees a later
  // document get its own window) and the same commands answer over the bridge.
  it('answers the page\'s start-up commands over the bridge', async () => {
    const call = (command, args) => window.__PAGEWREN__.invoke(command, args);
    assert.deepEqual(await app.evaluate('main', call, 'recent_list'), { ok: true, value: [] });
    assert.deepEqual(await app.evaluate('main', call, 'set_dirty', { dirty: false }), { ok: true, value: null });
    assert.deepEqual(await app.evaluate('main', call, 'frontend_ready'), { ok: true, value: [] });
  });

  it('cannot be made smaller than 960×640', async () => {
    const window = await app.xWindowTitled('새 문서 - Pagewren');
    await desktop.x('xdotool', ['windowsize', '--sync', String(window.id), '500', '400']).catch(() => {});
    const geometry = await waitFor(async () => {
      const g = await desktop.geometry(window.id);
      return g.width !== 1280 && g;
    }, 'the window to take a new size').catch(() => desktop.geometry(window.id));
    assert.ok(geometry.width >= 960 && geometry.height >= 640, `size ${geometry.width}×${geometry.height}`);
  });
});
