import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { Desktop } from '../lib/desktop.js';
import { App } from '../lib/app.js';
import { waitFor, sleep } from '../lib/process.js';
import { makeDocument } from '../lib/fixtures.js';

// The mapped override-redirect windows of the screen: GTK's popup menus.
async function popups(desktop) {
  const out = await desktop.x('xwininfo', ['-root', '-children']);
  const ids = [...out.matchAll(/^\s+(0x[0-9a-f]+)/gm)].map((m) => m[1]);
  const shown = [];
  for (const id of ids) {
    const info = await desktop.x('xwininfo', ['-id', id]).catch(() => '');
    if (/Map State: IsViewable/.test(info) && /Override Redirect State: yes/.test(info)) shown.push(id);
  }
  return shown;
}

// (mousemove --sync waits for a move that never comes when the pointer is already there)
async function rightClickAt(desktop, x, y) {
  await desktop.x('xdotool', ['mousemove', String(x), String(y)]);
  await sleep(150);
  await desktop.x('xdotool', ['click', '3']);
  await sleep(500);
}

describe('the web view offers nothing that reloads the page', () => {
  let desktop;
  let app;
  let window;
  let centre;
  before(async () => {
    desktop = await Desktop.start('context');
    const home = await desktop.freshHome();
    const folder = join(home.HOME, 'docs');
    await makeDocument(folder, '초안.hwp');
    app = await App.launch(desktop, { args: ['초안.hwp'], cwd: folder, home });
    await app.settled('main');
    window = await app.xWindowTitled('초안.hwp - Pagewren');
    const geometry = await desktop.geometry(window.id);
    centre = { x: geometry.x + Math.round(geometry.width / 2), y: geometry.y + Math.round(geometry.height / 2) };
    assert.equal(await app.markUnsaved('main', 0), true);
    await waitFor(async () => (await app.documents('main'))[0].unsaved, 'unsaved work in "main"');
    await app.value('main', () => {
      window.__thisLoad = 'still here';
      const field = document.createElement('textarea');
      field.id = 'e2e-field';
      field.value = '편집할 글';
      field.style.cssText = 'position:fixed;left:0;top:40%;width:30%;height:20%;z-index:99999';
      document.body.append(field);
      return true;
    });
  });
  after(async () => {
    await app?.stop();
    await desktop?.stop();
  });

  async function expectTheSamePage(what) {
    assert.equal(await app.value('main', () => window.__thisLoad ?? null), 'still here', `${what}: the page was not reloaded`);
    const [held] = await app.documents('main');
    assert.equal(held.unsaved, true, `${what}: the unsaved document is still there`);
  }

  it('the page\'s background shows no menu, and no item of a menu it might show reloads it', async () => {
    await desktop.activate(window.id);
    for (let item = 1; item <= 6; item++) {
      await rightClickAt(desktop, centre.x, centre.y);
      for (let down = 0; down < item; down++) await desktop.key('Down');
      await desktop.key('Return');
      await sleep(300);
      await desktop.key('Escape', 'Escape');
      await expectTheSamePage(`item ${item} of the background's menu`);
    }
    const before = (await popups(desktop)).length;
    await rightClickAt(desktop, centre.x, centre.y);
    const shown = (await popups(desktop)).length;
    await desktop.key('Escape');
    assert.equal(shown, before, 'no context menu on the page itself');
  });

  it('text that can be edited keeps a menu, and none of its items reloads the page', async () => {
    const geometry = await desktop.geometry(window.id);
    const field = { x: geometry.x + Math.round(geometry.width * 0.15), y: geometry.y + Math.round(geometry.height * 0.5) };
    await app.value('main', () => { document.getElementById('e2e-field').focus(); return true; });
    await desktop.key('Escape');
    const before = (await popups(desktop)).length;
    await rightClickAt(desktop, field.x, field.y);
    const shown = (await popups(desktop)).length;
    await desktop.key('Escape');
    assert.ok(shown > before, 'the editing items are offered');
    for (let item = 1; item <= 10; item++) {
      await rightClickAt(desktop, field.x, field.y);
      for (let down = 0; down < item; down++) await desktop.key('Down');
      await desktop.key('Return');
      await sleep(300);
      await desktop.key('Escape', 'Escape');
      await expectTheSamePage(`item ${item} of the text's menu`);
    }
  });

  it('no reload or history key or mouse button reloads the page', async () => {
    await desktop.activate(window.id);
    await desktop.x('xdotool', ['mousemove', String(centre.x), String(centre.y)]);
    await sleep(150);
    await desktop.x('xdotool', ['click', '1']);
    for (const key of ['F5', 'ctrl+r', 'ctrl+shift+r', 'shift+F5', 'ctrl+F5', 'alt+Left', 'alt+Right', 'BackSpace',
      'XF86Back', 'XF86Forward', 'XF86Reload', 'XF86Refresh', 'Escape']) {
      await desktop.key(key);
      await sleep(200);
      await expectTheSamePage(key);
    }
    for (const button of ['8', '9']) {
      await desktop.x('xdotool', ['click', button]);
      await sleep(300);
      await expectTheSamePage(`mouse button ${button}`);
    }
  });
});
