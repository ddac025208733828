import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Desktop } from '../lib/desktop.js';
import { App } from '../lib/app.js';
import { waitFor, sleep, startGroup, stopGroup, run } from '../lib/process.js';
import { programPath, repoRoot } from '../lib/paths.js';
import { chooseMenuItem, menuKeys } from '../lib/menu.js';
import { makeDocument, fileDigest, recentFile } from '../lib/fixtures.js';

const shownTextsTool = join(repoRoot, 'e2e', 'tools', 'shown_texts.py');
// The accessibility bridge on: what the program shows can be read by name.
const ACCESSIBLE = { NO_AT_BRIDGE: '0' };

// What the program shows now ('texts'), or the names of its shown menu items ('menu-items').
async function shownTexts(desktop, home, what) {
  const out = await run('/usr/bin/python3', [shownTextsTool, 'pagewren', what], { env: desktop.env(home) });
  return JSON.parse(out);
}
const RECENT_GONE = '파일을 찾을 수 없어요. 최근 문서에서 지웠어요.';

// The mapped override-redirect windows of the screen (GTK's popup menus), with their geometry.
async function popups(desktop) {
  const out = await desktop.x('xwininfo', ['-root', '-children']);
  const ids = [...out.matchAll(/^\s+(0x[0-9a-f]+)/gm)].map((m) => m[1]);
  const shown = [];
  for (const id of ids) {
    const info = await desktop.x('xwininfo', ['-id', id]).catch(() => '');
    if (/Map State: IsViewable/.test(info) && /Override Redirect State: yes/.test(info)) {
      const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
      shown.push({ id, x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'),
        width: field('Width'), height: field('Height') });
    }
  }
  return shown;
}

// Opens 파일›최근 사용 문서 in the window (the keyboard walks the bar there)
// and gives the submenu's popup: the rightmost menu shown.
async function openRecentSubmenu(desktop, windowId) {
  await desktop.activate(windowId);
  await desktop.key(...menuKeys('파일›최근 사용 문서'));
  await sleep(400);
  const shown = await waitFor(async () => {
    const menus = await popups(desktop);
    return menus.length >= 2 && menus;
  }, 'the recent submenu');
  return shown.reduce((right, menu) => (menu.x > right.x ? menu : right));
}

// The submenu holds `entries` documents, a separator and 메뉴 지우기: the
// middle of the entry at `index`, by its share of the submenu's height.
function entryPoint(submenu, index, entries) {
  const share = (index + 0.5) / (entries + 1.35);
  return { x: submenu.x + Math.round(submenu.width / 2), y: submenu.y + Math.round(submenu.height * share) };
}

async function clickAt(desktop, { x, y }) {
  await desktop.x('xdotool', ['mousemove', String(x), String(y)]);
  await sleep(300);
  await desktop.x('xdotool', ['mousemove', String(x + 1), String(y)]);
  await sleep(300);
  await desktop.x('xdotool', ['click', '1']);
}

async function closeMenus(desktop) {
  await desktop.key('Escape', 'Escape', 'Escape');
  await sleep(200);
}

// The local files in GTK's recently used files.
async function gtkRecentFiles(home) {
  const xbel = await readFile(join(home.XDG_DATA_HOME, 'recently-used.xbel'), 'utf8').catch(() => '');
  const unescape = (text) => text.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"')
    .replace(/&apos;/g, "'").replace(/&amp;/g, '&');
  return [...xbel.matchAll(/<bookmark href="([^"]*)"/g)]
    .map((m) => unescape(m[1])).filter((href) => href.startsWith('file:')).map((href) => fileURLToPath(href));
}

async function windowState(desktop, id) {
  return desktop.x('xprop', ['-id', String(id), '_NET_WM_STATE', 'WM_STATE']);
}

describe('the recent documents in 파일›최근 사용 문서', () => {
  let desktop;
  let home;
  let folder;
  let app;
  const names = ['첫째.hwp', '둘째_<b>&amp;.hwp', '셋째.hwpx'];
  let paths = [];
  before(async () => {
    desktop = await Desktop.start('recent');
    home = await desktop.freshHome();
    folder = join(home.HOME, 'docs');
    for (const name of names) paths.push(await makeDocument(folder, name));
  });
  after(async () => {
    await app?.stop();
    await desktop?.stop();
  });

  it('after three documents and a quit, the next start opens the second of them from the submenu by mouse', async () => {
    const first = await App.launch(desktop, { args: [names[0]], cwd: folder, home });
    try {
      await first.settled('main');
      for (const name of names.slice(1)) {
        assert.equal(await first.launchAgain([name], folder), 0);
        await first.xWindowTitled(`${name} - Pagewren`);
      }
      const keys = JSON.parse(await recentFile(home)).map((entry) => entry.key);
      assert.deepEqual(keys, [...paths].reverse(), 'newest first');
      await waitFor(async () => {
        const listed = await gtkRecentFiles(home);
        return paths.every((path) => listed.includes(path));
      }, 'the documents in GTK\'s recently used files');
      const window = await first.xWindowTitled(`${names[2]} - Pagewren`);
      await desktop.activate(window.id);
      await desktop.key('ctrl+q');
      assert.equal(await first.exitCode(), 0, 'the quit ends the program');
    } finally {
      await first.stop();
    }

    app = await App.launch(desktop, { cwd: folder, home, env: ACCESSIBLE });
    await app.settled('main');
    const main = await app.xWindowTitled('새 문서 - Pagewren');
    const submenu = await openRecentSubmenu(desktop, main.id);
    await sleep(600);
    await desktop.screenshot('recent-submenu');
    await clickAt(desktop, entryPoint(submenu, 1, 3));
    await app.xWindowTitled(`${names[1]} - Pagewren`);
    const [held] = await app.settled('doc-1');
    assert.deepEqual({ path: held.path, size: held.size, sha256: held.sha256 },
      { path: paths[1], ...(await fileDigest(paths[1])) });
    const keys = JSON.parse(await recentFile(home)).map((entry) => entry.key);
    assert.deepEqual(keys, [paths[1], paths[2], paths[0]], 'the opened entry moved to the front');
  });

  it('an entry whose file is gone says so when clicked and leaves every window\'s submenu', async () => {
    const main = await app.xWindowTitled('새 문서 - Pagewren');
    const holder = await app.xWindowTitled(`${names[1]} - Pagewren`);
    const heights = {};
    for (const window of [main, holder]) {
      heights[window.id] = (await openRecentSubmenu(desktop, window.id)).height;
      await closeMenus(desktop);
    }

    await rm(paths[0]);
    const submenu = await openRecentSubmenu(desktop, main.id);
    await clickAt(desktop, entryPoint(submenu, 2, 3));
    const toast = await waitFor(() => app.value('main', () => {
      const shown = document.querySelector('[data-sonner-toast]');
      return shown && shown.textContent;
    }), 'the page to say the file is gone');
    assert.ok(toast.includes(RECENT_GONE), toast);
    const keys = JSON.parse(await recentFile(home)).map((entry) => entry.key);
    assert.deepEqual(keys, [paths[1], paths[2]]);

    for (const window of [main, holder]) {
      const now = (await openRecentSubmenu(desktop, window.id)).height;
      await closeMenus(desktop);
      assert.ok(heights[window.id] - now >= 15, `one entry less in window ${window.id}: ${heights[window.id]} → ${now}`);
    }
  });

  it('a launch without documents brings the minimized last focused window forward', async () => {
    const main = await app.xWindowTitled('새 문서 - Pagewren');
    const holder = await app.xWindowTitled(`${names[1]} - Pagewren`);
    await desktop.activate(main.id);
    await desktop.activate(holder.id);
    await sleep(300);
    for (const window of [main, holder]) {
      await desktop.x('xdotool', ['windowminimize', '--sync', String(window.id)]);
    }
    await waitFor(async () => /Iconic/.test(await windowState(desktop, holder.id)), 'the windows to be minimized');

    assert.equal(await app.launchAgain([], folder), 0, 'the launch exits 0');
    await waitFor(async () => (await desktop.activeWindow()) === holder.id, 'the last focused window to become active');
    const state = await windowState(desktop, holder.id);
    assert.match(state, /Normal/, state);
    assert.doesNotMatch(state, /_NET_WM_STATE_HIDDEN/, state);
    assert.equal((await app.xWindows()).length, 2, 'no new window');
  });

  it('GTK\'s own windows speak Korean: the about window and the open dialog', async () => {
    const main = await app.xWindowTitled('새 문서 - Pagewren');
    await desktop.activate(main.id);
    await desktop.key('F10', 'Down', 'Return');
    const about = await app.xWindowTitled('Pagewren 정보');
    const aboutTexts = await waitFor(async () => {
      const texts = await shownTexts(desktop, home, 'texts');
      return texts.some((text) => text.startsWith('닫기')) && texts;
    }, 'the about window\'s close button in Korean');
    assert.ok(aboutTexts.includes('Pagewren 정보'), JSON.stringify(aboutTexts));
    await desktop.activate(about.id);
    await desktop.key('Escape');
    await waitFor(async () => !(await app.xWindows()).some((w) => w.title === 'Pagewren 정보'), 'the about window to close');

    await chooseMenuItem(desktop, main.id, '파일›불러오기');
    const dialog = await app.xWindowTitled('열기');
    await sleep(1000);
    await desktop.screenshot('open-dialog');
    const dialogTexts = await shownTexts(desktop, home, 'texts');
    for (const text of ['최근', '홈', '다른 위치', '이름', '크기', '수정', '취소', '열기']) {
      assert.ok(dialogTexts.includes(text), `${text} in ${JSON.stringify(dialogTexts)}`);
    }
    assert.ok(!dialogTexts.some((text) => /^(Recent|Home|Other Locations|Name|Size|Modified|Cancel|Open)$/.test(text)),
      JSON.stringify(dialogTexts));
    await desktop.activate(dialog.id);
    await desktop.key('Escape');
    await waitFor(async () => !(await app.xWindows()).some((w) => w.title === '열기'), 'the dialog to close');
  });

  it('GTK\'s question before a save over an existing file speaks Korean', async () => {
    const holder = await app.xWindowTitled(`${names[1]} - Pagewren`);
    await chooseMenuItem(desktop, holder.id, '파일›다른 이름으로 저장하기');
    const dialog = await app.xWindowTitled('다른 이름으로 저장하기');
    await sleep(800);
    await desktop.activate(dialog.id);
    await desktop.key('Return');  // the document's own name, which exists
    const texts = await waitFor(async () => {
      const shown = await shownTexts(desktop, home, 'texts');
      return shown.some((text) => text.includes('이미 있습니다')) && shown;
    }, 'GTK\'s overwrite question');
    await desktop.screenshot('overwrite-question');
    assert.ok(texts.includes('바꾸기(R)'), JSON.stringify(texts));
    await desktop.key('Escape');
    await sleep(300);
    await desktop.activate(dialog.id);
    await desktop.key('Escape');
    await waitFor(async () => !(await app.xWindows()).some((w) => w.title === '다른 이름으로 저장하기'),
      'the save dialog to close');
  });
});

describe('the web view\'s context menu', () => {
  let desktop;
  let program;
  after(async () => {
    if (program) await stopGroup(program, 3000);
    await desktop?.stop();
  });

  it('labels every item it keeps in Korean, as the accessibility bus reads them', async () => {
    desktop = await Desktop.start('context-labels');
    const home = await desktop.freshHome();
    const folder = join(home.HOME, 'docs');
    await makeDocument(folder, '글.hwp');
    const env = desktop.env(home, ACCESSIBLE);
    program = startGroup(programPath, ['글.hwp'], { cwd: folder, env, log: join(desktop.root, 'pagewren-a11y.log') });
    const window = await waitFor(async () => (await desktop.windows())
      .find((w) => w.pid === program.pid && w.title === '글.hwp - Pagewren'), 'the window', { timeout: 30000 });
    const geometry = await desktop.geometry(window.id);
    await desktop.activate(window.id);
    await sleep(1500);
    // The document's heading: selected by a triple click, then right-clicked.
    const heading = { x: geometry.x + 60, y: geometry.y + 80 };
    const items = await waitFor(async () => {
      await desktop.key('Escape');
      await desktop.x('xdotool', ['mousemove', String(heading.x), String(heading.y)]);
      await sleep(200);
      await desktop.x('xdotool', ['click', '--repeat', '3', '--delay', '80', '1']);
      await sleep(300);
      await desktop.x('xdotool', ['click', '3']);
      await sleep(800);
      const names = await shownTexts(desktop, home, 'menu-items');
      return names.length > 0 && names;
    }, 'a context menu on the selected heading', { timeout: 30000 });
    await desktop.screenshot('context-menu');
    await desktop.key('Escape');
    assert.ok(items.includes('복사(C)'), JSON.stringify(items));
    for (const name of items) assert.match(name, /[가-힣]/, `"${name}" in ${JSON.stringify(items)}`);
  });
});
