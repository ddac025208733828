import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { rm } from 'node:fs/promises';
import { join } from 'node:path';
import { Desktop } from '../lib/desktop.js';
import { App } from '../lib/app.js';
import { waitFor, sleep } from '../lib/process.js';
import { chooseMenuItem } from '../lib/menu.js';
import { makeDocument } from '../lib/fixtures.js';

// One unbroken name of 150 characters.
const NAME = `${'x'.repeat(146)}.hwp`;

// Whether an element's content fits its own width (nothing scrolls sideways).
function fits(selector) {
  const element = document.querySelector(selector);
  if (!element) return `no ${selector}`;
  return element.scrollWidth <= element.clientWidth ? true : `${element.scrollWidth} > ${element.clientWidth}`;
}

describe('the page\'s look', () => {
  let desktop;
  let app;
  let folder;
  before(async () => {
    desktop = await Desktop.start('look');
    const home = await desktop.freshHome();
    folder = join(home.HOME, 'docs');
    await makeDocument(folder, NAME);
    app = await App.launch(desktop, { args: [NAME], cwd: folder, home });
    await app.settled('main');
  });
  after(async () => {
    await app?.stop();
    await desktop?.stop();
  });

  it('wraps a long name in the document panel', async () => {
    assert.equal(await app.value('main', fits, '.document'), true);
  });

  it('sets a message in the page\'s own font and leaves Alt+T to the page', async () => {
    await rm(folder, { recursive: true, force: true });
    const window = await app.xWindowTitled(`${NAME} - Pagewren`);
    await chooseMenuItem(desktop, window.id, '파일›저장하기');
    const toast = await waitFor(() => app.value('main', () => {
      const shown = document.querySelector('[data-sonner-toast]');
      return shown && { text: shown.textContent, font: getComputedStyle(shown).fontFamily };
    }), 'the failed save to show a message');
    assert.match(toast.text, /[가-힣]/, 'a Korean sentence');
    assert.match(toast.font, /^["']?Pretendard Variable/, toast.font);
    await sleep(500);
    await desktop.screenshot('look-message');

    const focused = await app.value('main', () => document.activeElement?.tagName);
    await desktop.activate(window.id);
    await desktop.key('alt+t');
    await sleep(300);
    assert.equal(await app.value('main', () => document.activeElement?.tagName), focused);
  });

  it('wraps a long name in the save prompt', async () => {
    assert.equal(await app.markUnsaved('main', 0), true);
    await waitFor(async () => (await app.documents('main'))[0].unsaved, 'the document to be unsaved');
    await sleep(300);
    const window = await app.xWindowTitled(`${NAME} - Pagewren`);
    await desktop.closeWindow(window.id);
    await waitFor(() => app.promptShown('main'), 'the save prompt');
    await sleep(300);
    assert.equal(await app.value('main', fits, '[role="alertdialog"]'), true);
    assert.equal(await app.value('main', fits, '.prompt-body'), true);
    const width = await app.value('main', () => document.querySelector('[role="alertdialog"]').getBoundingClientRect().width);
    assert.ok(width <= 420 + 2 * 24, `the prompt is ${width} px wide`); // 420 px and its padding
    await desktop.screenshot('look-prompt');
    await app.answerPrompt('main', '저장 안 함');
    assert.equal(await app.exitCode(), 0);
  });
});
