import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { PromptChoice } from '../src/savePrompt';
import { FakeBridge, bytes, settle, uninstallBridge } from './support/fakeBridge';
import { testPage } from './support/page';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge();
  bridge.install();
});
afterEach(uninstallBridge);

/** A window with a.hwp, b.hwpx and c.hwp open; the given indexes are unsaved. */
async function windowWith(unsaved: number[]) {
  bridge
    .answer('frontend_ready', () => ['/d/a.hwp', '/d/b.hwpx', '/d/c.hwp'])
    .answer('read_file', () => bytes(1, 2));
  const page = testPage();
  await page.host.start();
  const docs = page.store.getState().documents;
  for (const i of unsaved) page.store.setUnsaved(docs[i].key, true);
  await settle();
  bridge.calls.length = 0;
  return page;
}

/** Answers each prompt in turn and records which document it named. */
async function closeAnswering(page: Awaited<ReturnType<typeof windowWith>>, choices: PromptChoice[]) {
  const asked: string[] = [];
  bridge.emit('close-requested', 'window');
  for (const choice of choices) {
    await settle();
    const pending = page.prompt.getPending();
    if (!pending) break;
    asked.push(pending.name);
    page.prompt.answer(choice);
  }
  await settle();
  expect(page.prompt.getPending()).toBeNull();
  return asked;
}

/** The arguments of each confirm_close: none for a confirm, {confirmed: false} for a kept window. */
const closeAnswers = () => bridge.invokes().filter((c) => c.command === 'confirm_close').map((c) => c.args);

const unsavedNames = (page: Awaited<ReturnType<typeof windowWith>>) =>
  page.store.getState().documents.filter((d) => d.unsaved).map((d) => d.name);

describe('close-requested', () => {
  it('confirms at once when nothing is unsaved', async () => {
    const page = await windowWith([]);
    expect(await closeAnswering(page, [])).toEqual([]);
    expect(bridge.commands()).toEqual(['confirm_close']);
  });

  it.each([
    ['discard both', ['discard', 'discard'], ['a.hwp', 'c.hwp'], ['confirm_close'], ['a.hwp', 'c.hwp']],
    ['save then discard', ['save', 'discard'], ['a.hwp', 'c.hwp'], ['save_over', 'set_dirty', 'confirm_close'], ['c.hwp']],
    ['cancel the first', ['cancel'], ['a.hwp'], ['confirm_close'], ['a.hwp', 'c.hwp']],
    ['discard then cancel', ['discard', 'cancel'], ['a.hwp', 'c.hwp'], ['confirm_close'], ['a.hwp', 'c.hwp']],
    ['save both', ['save', 'save'], ['a.hwp', 'c.hwp'], ['save_over', 'set_dirty', 'save_over', 'set_dirty', 'confirm_close'], []],
  ] as const)('asks in tab order: %s', async (_, choices, asked, sent, left) => {
    const page = await windowWith([0, 2]);
    expect(await closeAnswering(page, [...choices])).toEqual(asked);
    expect(bridge.commands()).toEqual(sent);
    expect(closeAnswers()).toEqual([(choices as readonly string[]).includes('cancel') ? { confirmed: false } : undefined]);
    expect(unsavedNames(page)).toEqual(left);
  });

  it('stops at a failed save and shows its reason', async () => {
    const page = await windowWith([0, 2]);
    bridge.answer('save_over', () => Promise.reject('파일을 바꿔 넣지 못했어요: Read-only file system (os error 30)'));
    expect(await closeAnswering(page, ['save', 'discard'])).toEqual(['a.hwp']);
    expect(bridge.commands()).toEqual(['save_over', 'confirm_close']);
    expect(closeAnswers()).toEqual([{ confirmed: false }]);
    expect(page.messages.errors()).toEqual(['파일을 바꿔 넣지 못했어요: Read-only file system (os error 30)']);
  });

  it('stops when the document cannot be saved', async () => {
    const page = await windowWith([]);
    const blank = page.store.openBlank();
    page.store.setUnsaved(blank.key, true);
    bridge.calls.length = 0;
    expect(await closeAnswering(page, ['save'])).toEqual(['새 문서']);
    expect(closeAnswers()).toEqual([{ confirmed: false }]);
    expect(page.messages.errors()).toEqual(['문서 엔진이 없어서 새 문서는 저장할 수 없어요.']);
  });

  it('drops a second request that arrives while a prompt is open', async () => {
    const page = await windowWith([1]);
    bridge.emit('close-requested', 'window');
    await settle();
    bridge.emit('close-requested', 'quit');
    await settle();
    expect(page.prompt.getPending()).toEqual({ name: 'b.hwpx' });
    page.prompt.answer('discard');
    await settle();
    expect(page.prompt.getPending()).toBeNull();
    expect(bridge.commands()).toEqual(['confirm_close']);
  });

  it('can be asked again after a cancel', async () => {
    const page = await windowWith([0]);
    await closeAnswering(page, ['cancel']);
    expect(await closeAnswering(page, ['discard'])).toEqual(['a.hwp']);
    expect(closeAnswers()).toEqual([{ confirmed: false }, undefined]);
  });
});
