import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { recentEntriesOf } from '../src/commands';
import { ZOOM_STEPS } from '../src/view';
import { FakeBridge, bytes, deferred, settle, uninstallBridge } from './support/fakeBridge';
import { testPage } from './support/page';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge();
  bridge.install();
});
afterEach(uninstallBridge);

async function startedWindow(paths: string[] = ['/d/a.hwp']) {
  bridge.answer('frontend_ready', () => paths).answer('read_file', () => bytes(3));
  const page = testPage();
  await page.host.start();
  await settle();
  bridge.calls.length = 0;
  return page;
}

async function menu(payload: unknown) {
  bridge.emit('native-menu-command', payload);
  await settle();
}

describe('native-menu-command', () => {
  it.each([
    ['recent:/d/보고서.hwp', 'recent_open {"key":"/d/보고서.hwp"}'],
    ['recent:', 'recent_open {"key":""}'],
    ['파일›불러오기', 'pick_open_file'],
    ['파일›새 문서', 'new_window'],
  ])('%s sends %s and shows nothing when it succeeds', async (payload, sent) => {
    const page = await startedWindow();
    await menu(payload);
    expect(bridge.trace()).toEqual([sent]);
    expect(page.messages.shown).toEqual([]);
  });

  it.each([
    ['파일›불러오기', 'pick_open_file', '한글 문서(.hwp, .hwpx)만 열 수 있어요.', '한글 문서(.hwp, .hwpx)만 열 수 있어요.'],
    ['파일›불러오기', 'pick_open_file', new Error('x'), '파일을 고르지 못했어요.'],
    ['파일›새 문서', 'new_window', '새 창을 열지 못했어요: no display', '새 창을 열지 못했어요: no display'],
    ['파일›새 문서', 'new_window', { nope: 1 }, '새 창을 열지 못했어요.'],
    ['recent:/gone.hwp', 'recent_open', '파일을 찾을 수 없어요. 최근 문서에서 지웠어요.', '파일을 찾을 수 없어요. 최근 문서에서 지웠어요.'],
  ])('%s shows a rejection of %s', async (payload, command, rejection, shown) => {
    const page = await startedWindow();
    bridge.answer(command, () => Promise.reject(rejection));
    await menu(payload);
    expect(page.messages.errors()).toEqual([shown]);
  });

  it('answers an unknown command with a reason, shown as an error', async () => {
    const page = await startedWindow();
    await menu('서식›글자 모양');
    await menu(42);
    expect(bridge.calls).toEqual([]);
    expect(page.messages.errors()).toEqual(['아직 이 기능은 쓸 수 없어요.', '아직 이 기능은 쓸 수 없어요.']);
  });

  it('drops commands that arrive before start-up has ended', async () => {
    const ready = deferred<unknown>();
    bridge.answer('frontend_ready', () => ready.promise);
    const page = testPage();
    const started = page.host.start();
    await settle();
    await menu('파일›새 문서');
    await menu('서식›글자 모양');
    ready.resolve([]);
    await started;
    expect(bridge.commands()).not.toContain('new_window');
    expect(page.messages.shown).toEqual([]);
    await menu('파일›새 문서');
    expect(bridge.commands()).toContain('new_window');
  });

  it('clears the recent list and asks for it again', async () => {
    const page = await startedWindow();
    bridge.answer('recent_list', () => []);
    await menu('파일›최근 사용 문서›메뉴 지우기');
    expect(bridge.commands()).toEqual(['recent_clear', 'recent_list']);
    bridge.calls.length = 0;
    bridge.answer('recent_clear', () => Promise.reject(new Error('x')));
    await menu('파일›최근 사용 문서›메뉴 지우기');
    expect(bridge.commands()).toEqual(['recent_clear', 'recent_list']);
    expect(page.messages.errors()).toEqual(['최근 문서 목록을 지우지 못했어요.']);
  });

  it('saves the active document with either intent', async () => {
    const page = await startedWindow(['/d/a.hwp', '/d/b.hwpx']);
    bridge.answer('save_as', () => '/e/b2.hwpx');
    await menu('파일›저장하기');
    await menu('파일›다른 이름으로 저장하기');
    expect(bridge.invokes().filter((c) => c.body).map((c) => [c.command, c.headers])).toEqual([
      ['save_over', { 'x-path': '%2Fd%2Fb.hwpx' }],
      ['save_as', { 'x-name': 'b.hwpx' }],
    ]);
    expect(page.messages.shown.map((m) => m.kind)).toEqual(['success', 'success']);
  });

  it('zooms between 25 % and 400 % and toggles the table tools', async () => {
    const page = await startedWindow();
    await menu('보기›화면 확대/축소›확대');
    expect(page.view.getState().zoom).toBe(110);
    for (let i = 0; i < ZOOM_STEPS.length; i++) await menu('보기›화면 확대/축소›확대');
    expect(page.view.getState().zoom).toBe(400);
    for (let i = 0; i < ZOOM_STEPS.length; i++) await menu('보기›화면 확대/축소›축소');
    expect(page.view.getState().zoom).toBe(25);

    const tools: string[] = [];
    for (const id of ['표›표›표 그리기', '표›표›표 지우개', '표›표›표 지우개', '표›표›표 그리기', '표›표›표 그리기']) {
      await menu(id);
      tools.push(page.view.getState().tool);
    }
    expect(tools).toEqual(['table-pen', 'table-eraser', 'none', 'table-pen', 'none']);
    expect(bridge.calls).toEqual([]);
  });
});

describe('파일›문서 닫기', () => {
  it('closes a saved document without asking', async () => {
    const page = await startedWindow(['/d/a.hwp', '/d/b.hwp']);
    await menu('파일›문서 닫기');
    expect(page.store.getState().documents.map((d) => d.name)).toEqual(['a.hwp']);
    expect(bridge.titles()).toEqual(['a.hwp - Pagewren']);
    await menu('파일›문서 닫기');
    expect(bridge.titles().at(-1)).toBe('Pagewren');
    await menu('파일›문서 닫기');
    expect(page.messages.errors()).toEqual(['닫을 문서가 없어요.']);
  });

  it.each([
    ['save', ['a.hwp'], ['save_over']],
    ['discard', ['a.hwp'], []],
    ['cancel', ['a.hwp', 'b.hwp'], []],
  ] as const)('asks first about an unsaved document: %s', async (choice, left, saves) => {
    const page = await startedWindow(['/d/a.hwp', '/d/b.hwp']);
    page.store.setUnsaved(page.store.getState().documents[1].key, true);
    bridge.calls.length = 0;
    bridge.emit('native-menu-command', '파일›문서 닫기');
    await settle();
    expect(page.prompt.getPending()).toEqual({ name: 'b.hwp' });
    page.prompt.answer(choice);
    await settle();
    expect(page.store.getState().documents.map((d) => d.name)).toEqual(left);
    expect(bridge.commands().filter((c) => c.startsWith('save'))).toEqual(saves);
  });

  it('keeps the document open when its save fails', async () => {
    const page = await startedWindow();
    page.store.setUnsaved(page.store.getState().documents[0].key, true);
    bridge.answer('save_over', () => Promise.reject('빈 내용은 저장하지 않아요.'));
    bridge.emit('native-menu-command', '파일›문서 닫기');
    await settle();
    page.prompt.answer('save');
    await settle();
    expect(page.store.getState().documents).toHaveLength(1);
    expect(page.messages.errors()).toEqual(['빈 내용은 저장하지 않아요.']);
  });
});

describe('recent list', () => {
  it('keeps only well-formed entries', () => {
    expect(
      recentEntriesOf([
        { key: '/a.hwp', name: 'a.hwp', openedAt: 1700000000000 },
        { key: '/b.hwp', name: 'b.hwp', openedAt: '1700000000000' },
        { key: 3, name: 'c.hwp', openedAt: 1 },
        { key: '/d.hwp', openedAt: 1 },
        null,
        'x',
        { key: '/e.hwp', name: 'e.hwp', openedAt: 2, extra: true },
      ]),
    ).toEqual([
      { key: '/a.hwp', name: 'a.hwp', openedAt: 1700000000000 },
      { key: '/e.hwp', name: 'e.hwp', openedAt: 2 },
    ]);
    expect(recentEntriesOf({ key: 'x' })).toEqual([]);
  });

  it('treats a rejection as an empty list and keeps the newest answer', async () => {
    const first = deferred<unknown>();
    let n = 0;
    bridge.answer('recent_list', () => (n++ === 0 ? first.promise : [{ key: '/new.hwp', name: 'new.hwp', openedAt: 2 }]));
    const page = testPage();
    await page.host.start();
    const port = page.host.commandPort()!;
    await port.refreshRecent();
    first.resolve([{ key: '/old.hwp', name: 'old.hwp', openedAt: 1 }]);
    await settle();
    expect(port.recentEntries()).toEqual([{ key: '/new.hwp', name: 'new.hwp', openedAt: 2 }]);
    bridge.answer('recent_list', () => Promise.reject('x'));
    await port.refreshRecent();
    expect(port.recentEntries()).toEqual([]);
  });
});
