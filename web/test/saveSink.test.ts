import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { chooseSaveCommand, sendSave, type SaveIntent, type SaveRequest } from '../src/saveSink';
import { HostError } from '../src/bridge';
import { FakeBridge, bytes, settle, uninstallBridge } from './support/fakeBridge';
import { testPage } from './support/page';

const request = (fileName: string, intent: SaveIntent = 'save'): SaveRequest => ({
  bytes: bytes(1, 2, 3),
  fileName,
  mediaType: 'application/x-hwp',
  intent,
});

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge();
  bridge.install();
});
afterEach(uninstallBridge);

describe('chooseSaveCommand', () => {
  it.each([
    ['save', '/d/a.hwp', 'a.hwp', 'save_over'],
    ['save', '/d/A.HWP', 'a.hwp', 'save_over'],
    ['save', '/d/a.hwp', 'a.hwpx', 'save_as'],
    ['save', null, 'a.hwp', 'save_as'],
    ['save', '/d.hwp/noext', 'a.hwp', 'save_as'],
    ['save-as', '/d/a.hwp', 'a.hwp', 'save_as'],
    ['export', '/d/a.hwp', 'a.pdf', 'save_as'],
    ['export', '/d/a.hwp', 'a.hwp', 'save_as'],
  ] as const)('%s with remembered %s and name %s → %s', (intent, remembered, name, command) => {
    expect(chooseSaveCommand(request(name, intent), remembered)).toBe(command);
  });
});

describe('sendSave', () => {
  it('writes over the remembered file with the encoded display path', async () => {
    const outcome = await sendSave(request('보고서.hwp'), '/홈/보고서.hwp');
    expect(outcome).toEqual({ ok: true, remember: null });
    expect(bridge.invokes()).toEqual([
      { kind: 'invoke', command: 'save_over', body: bytes(1, 2, 3), headers: { 'x-path': '%2F%ED%99%88%2F%EB%B3%B4%EA%B3%A0%EC%84%9C.hwp' } },
    ]);
  });

  it('asks the save dialog with the encoded file name', async () => {
    bridge.answer('save_as', () => "/d/(초안) it's.hwp");
    const outcome = await sendSave(request("(초안) it's.hwp", 'save-as'), '/d/a.hwp');
    expect(bridge.invokes()[0]).toMatchObject({ command: 'save_as', headers: { 'x-name': "(%EC%B4%88%EC%95%88)%20it's.hwp" } });
    expect(outcome).toEqual({ ok: true, remember: { name: "(초안) it's.hwp", path: "/d/(초안) it's.hwp" } });
  });

  it.each([
    ['a hwpx path in upper case is remembered', 'save-as', 'C:\\docs\\새.HWPX', { name: '새.HWPX', path: 'C:\\docs\\새.HWPX' }],
    ['a pdf path is not remembered', 'save-as', '/d/a.pdf', null],
    ['an export to hwp is not remembered', 'export', '/d/a.hwp', null],
  ] as const)('%s', async (_, intent, answer, remember) => {
    bridge.answer('save_as', () => answer);
    await expect(sendSave(request('a.hwp', intent), null)).resolves.toEqual({ ok: true, remember });
  });

  it.each([
    ['a null answer', () => null, '저장을 취소했어요.'],
    ['a refusal sentence', () => Promise.reject('같은 이름의 파일이 이미 있어요. 다른 이름으로 저장해 주세요.'), '같은 이름의 파일이 이미 있어요. 다른 이름으로 저장해 주세요.'],
    ['a HostError', () => Promise.reject(new HostError('설치형 앱 안에서만 쓸 수 있어요.')), '설치형 앱 안에서만 쓸 수 있어요.'],
    ['another rejection', () => Promise.reject(new Error('boom')), '파일을 저장하지 못했어요.'],
    ['an answer that is no path', () => 42, '파일을 저장하지 못했어요.'],
  ])('save_as fails on %s', async (_, answer, reason) => {
    bridge.answer('save_as', answer);
    await expect(sendSave(request('a.hwp', 'save-as'), null)).resolves.toEqual({ ok: false, reason });
  });

  it('save_over fails with the shell\'s sentence or the fallback', async () => {
    bridge.answer('save_over', () => Promise.reject('열기 요청으로 들어온 파일에만 저장할 수 있어요.'));
    await expect(sendSave(request('a.hwp'), '/a.hwp')).resolves.toEqual({ ok: false, reason: '열기 요청으로 들어온 파일에만 저장할 수 있어요.' });
    bridge.answer('save_over', () => Promise.reject({ code: 1 }));
    await expect(sendSave(request('a.hwp'), '/a.hwp')).resolves.toEqual({ ok: false, reason: '파일을 저장하지 못했어요.' });
  });
});

describe('saving a document', () => {
  async function pageWith(path: string) {
    bridge.answer('frontend_ready', () => [path]).answer('read_file', () => bytes(7, 7, 7));
    const page = testPage();
    await page.host.start();
    const doc = page.store.getState().documents[0];
    page.store.setUnsaved(doc.key, true);
    bridge.calls.length = 0;
    return { page, key: doc.key };
  }

  it('sends the document\'s own bytes and marks it saved only after success', async () => {
    const { page, key } = await pageWith('/d/보고서.HWPX');
    await expect(page.save(key, 'save')).resolves.toEqual({ ok: true });
    await settle();
    expect(bridge.trace()).toEqual(['save_over {"x-path":"%2Fd%2F%EB%B3%B4%EA%B3%A0%EC%84%9C.HWPX"}', 'set_dirty {"dirty":false}']);
    expect(bridge.invokes()[0].body).toEqual(bytes(7, 7, 7));
    expect(page.store.find(key)?.unsaved).toBe(false);
    expect(page.messages.shown).toEqual([{ kind: 'success', message: "'보고서.HWPX' 문서를 저장했어요." }]);
  });

  it('keeps the document unsaved when the save fails', async () => {
    const { page, key } = await pageWith('/d/a.hwp');
    bridge.answer('save_over', () => Promise.reject('파일을 쓰지 못했어요: Permission denied (os error 13)'));
    await expect(page.save(key, 'save')).resolves.toEqual({ ok: false, reason: '파일을 쓰지 못했어요: Permission denied (os error 13)' });
    expect(page.store.find(key)?.unsaved).toBe(true);
    expect(bridge.commands()).toEqual(['save_over']);
  });

  it('takes the saved name and path after a save-as, for the next plain save', async () => {
    const { page, key } = await pageWith('/d/a.hwp');
    bridge.answer('save_as', () => '/e/b.hwp');
    await page.save(key, 'save-as');
    await settle();
    expect(page.store.find(key)).toMatchObject({ name: 'b.hwp', path: '/e/b.hwp', unsaved: false });
    expect(bridge.titles().at(-1)).toBe('b.hwp - Pagewren');
    await page.save(key, 'save');
    expect(bridge.invokes().at(-1)).toMatchObject({ command: 'save_over', headers: { 'x-path': '%2Fe%2Fb.hwp' } });
  });

  it('refuses what it cannot write without a document engine, sending nothing', async () => {
    const { page, key } = await pageWith('/d/a.hwp');
    await expect(page.save(key, 'save-as', 'hwpx')).resolves.toEqual({ ok: false, reason: '문서 엔진이 없어서 연 형식 그대로만 저장할 수 있어요.' });
    const blank = page.store.openBlank();
    bridge.calls.length = 0;
    await expect(page.save(blank.key, 'save')).resolves.toEqual({ ok: false, reason: '문서 엔진이 없어서 새 문서는 저장할 수 없어요.' });
    expect(bridge.commands()).toEqual([]);
  });
});
