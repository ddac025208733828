import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, bytes, deferred, settle, uninstallBridge } from './support/fakeBridge';
import { recordingNotifier, testPage } from './support/page';
import { createPage } from '../src/page';
import { MARK } from '../src/desktopHost';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge();
  bridge.install();
});
afterEach(() => {
  uninstallBridge();
  vi.restoreAllMocks();
});

const names = (page: ReturnType<typeof testPage>) => page.store.getState().documents.map((d) => d.name);

describe('start-up', () => {
  it('announces itself, subscribes and reads the queued paths in this order', async () => {
    bridge
      .answer('frontend_ready', () => ['/d/a.hwp', 'C:\\x\\y.hwpx'])
      .answer('read_file', (args) => (args!.path === '/d/a.hwp' ? bytes(1) : bytes(2, 2)));
    const page = testPage();
    const intake = vi.spyOn(page.store, 'openFile');
    await page.host.start();
    expect(intake.mock.calls.map(([file]) => file)).toEqual([
      { id: 1, name: 'a.hwp', path: '/d/a.hwp', bytes: bytes(1) },
      { id: 2, name: 'y.hwpx', path: 'C:\\x\\y.hwpx', bytes: bytes(2, 2) },
    ]);
    expect(bridge.trace()).toEqual([
      'recent_list',
      'set_dirty {"dirty":false}',
      'listen close-requested',
      'listen native-menu-command',
      'listen open-file',
      'frontend_ready',
      'read_file {"path":"/d/a.hwp"}',
      'set_dirty {"dirty":false}',
      'recent_list',
      'read_file {"path":"C:\\\\x\\\\y.hwpx"}',
      'set_dirty {"dirty":false}',
      'recent_list',
    ]);
    expect(bridge.titles()).toEqual(['Pagewren', 'a.hwp - Pagewren', 'y.hwpx - Pagewren']);
    expect(page.store.getState().documents.map(({ name, path, bytes }) => ({ name, path, bytes }))).toEqual([
      { name: 'a.hwp', path: '/d/a.hwp', bytes: bytes(1) },
      { name: 'y.hwpx', path: 'C:\\x\\y.hwpx', bytes: bytes(2, 2) },
    ]);
    expect(page.store.getState().activeIndex).toBe(1);
    expect(page.host.launchPending).toBe(false);
  });

  it('marks the frontend_ready answer and the first document shown, once each', async () => {
    performance.clearMarks();
    bridge.answer('frontend_ready', () => ['/a.hwp', '/b.hwp']).answer('read_file', () => bytes(1));
    const page = testPage();
    await page.host.start();
    await vi.waitFor(() => expect(performance.getEntriesByName(MARK.documentShown)).toHaveLength(1));
    const [ready] = performance.getEntriesByName(MARK.frontendReady);
    expect(performance.getEntriesByName(MARK.frontendReady)).toHaveLength(1);
    expect(performance.getEntriesByName(MARK.documentShown)[0].startTime).toBeGreaterThanOrEqual(ready.startTime);
  });

  it('runs only once however often it is started', async () => {
    const page = testPage();
    await Promise.all([page.host.start(), page.host.start()]);
    expect(bridge.commands().filter((c) => c === 'frontend_ready')).toHaveLength(1);
  });

  it('waits for each subscription before the next and for all before frontend_ready where calls can overtake each other', async () => {
    const gates = [deferred<void>(), deferred<void>(), deferred<void>()];
    let n = 0;
    bridge.grant = () => gates[n++].promise;
    const page = testPage();
    void page.host.start();
    await settle();
    expect(bridge.trace().slice(2)).toEqual(['listen close-requested']);
    gates[0].resolve();
    await settle();
    expect(bridge.trace().slice(2)).toEqual(['listen close-requested', 'listen native-menu-command']);
    gates[1].resolve();
    await settle();
    expect(bridge.commands()).not.toContain('frontend_ready');
    gates[2].resolve();
    await settle();
    expect(bridge.commands()).toContain('frontend_ready');
  });

  it('sends the three subscriptions at once where calls keep their order, and frontend_ready after all three', async () => {
    uninstallBridge();
    bridge = new FakeBridge();
    bridge.ordered = true;
    bridge.install();
    const gates = [deferred<void>(), deferred<void>(), deferred<void>()];
    let n = 0;
    bridge.grant = () => gates[n++].promise;
    const page = testPage();
    const started = page.host.start();
    await settle();
    expect(bridge.trace()).toEqual([
      'recent_list',
      'set_dirty {"dirty":false}',
      'listen close-requested',
      'listen native-menu-command',
      'listen open-file',
    ]);
    // The answers may come in any order; frontend_ready waits for the last of them.
    gates[2].resolve();
    gates[0].resolve();
    await settle();
    expect(bridge.commands()).not.toContain('frontend_ready');
    gates[1].resolve();
    await started;
    expect(bridge.trace().indexOf('frontend_ready')).toBe(5);
    expect(names(page)).toEqual(['새 문서']);
  });

  it('reads the queued paths once the window has drawn its frame, or after a second without frames', async () => {
    const frames: Array<() => void> = [];
    vi.stubGlobal('requestAnimationFrame', (callback: () => void) => frames.push(callback));
    const drawFrame = () => frames.splice(0).forEach((callback) => callback());
    bridge.answer('frontend_ready', () => ['/a.hwp']).answer('read_file', () => bytes(1));
    const drawn = testPage();
    const started = drawn.host.start();
    await settle();
    expect(bridge.commands()).toContain('frontend_ready');
    expect(bridge.commands()).not.toContain('read_file');
    drawFrame();
    await started;
    expect(names(drawn)).toEqual(['a.hwp']);

    vi.useFakeTimers();
    try {
      bridge.calls.length = 0;
      const undrawn = testPage();
      const waiting = undrawn.host.start();
      await vi.advanceTimersByTimeAsync(999);
      expect(bridge.commands()).not.toContain('read_file');
      await vi.advanceTimersByTimeAsync(1);
      await waiting;
      expect(names(undrawn)).toEqual(['a.hwp']);
    } finally {
      vi.useRealTimers();
      vi.unstubAllGlobals();
    }
  });

  it('reads the queued paths only once what frames the window has happened', async () => {
    bridge.answer('frontend_ready', () => ['/a.hwp']).answer('read_file', () => bytes(1));
    const framed = deferred<void>();
    const page = createPage(recordingNotifier().notifier, () => framed.promise);
    const started = page.host.start();
    await settle();
    expect(bridge.commands()).toContain('frontend_ready');
    expect(bridge.commands()).not.toContain('read_file');
    framed.resolve();
    await started;
    expect(page.store.getState().documents.map((d) => d.name)).toEqual(['a.hwp']);
  });

  it('reads one path only after the previous read has ended', async () => {
    const first = deferred<Uint8Array>();
    bridge.answer('frontend_ready', () => ['/a.hwp', '/b.hwp']).answer('read_file', (args) =>
      args!.path === '/a.hwp' ? first.promise : bytes(2),
    );
    const page = testPage();
    const started = page.host.start();
    await settle();
    expect(bridge.commands().filter((c) => c === 'read_file')).toHaveLength(1);
    first.resolve(bytes(1));
    await started;
    expect(names(page)).toEqual(['a.hwp', 'b.hwp']);
  });

  it.each([
    ['nothing queued', [], {}, ['새 문서'], []],
    ['a document arrived', ['/a.hwp'], {}, ['a.hwp'], []],
    ['the only read failed', ['/gone.hwp'], { '/gone.hwp': '경로를 찾을 수 없어요: No such file or directory (os error 2)' }, [], ['경로를 찾을 수 없어요: No such file or directory (os error 2)']],
    ['one of two reads failed', ['/gone.hwp', '/b.hwp'], { '/gone.hwp': new Error('x') }, ['b.hwp'], ['파일을 읽지 못했어요.']],
  ])('opens a blank document only when nothing arrived and no read failed: %s', async (_, queued, failures, docs, errors) => {
    const fails = failures as Record<string, unknown>;
    bridge
      .answer('frontend_ready', () => queued)
      .answer('read_file', (args) => (fails[args!.path as string] !== undefined ? Promise.reject(fails[args!.path as string]) : bytes(1)));
    const page = testPage();
    await page.host.start();
    expect(names(page)).toEqual(docs);
    expect(page.messages.errors()).toEqual(errors);
  });

  it('opens a blank document outside the shell', async () => {
    uninstallBridge();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const page = testPage();
    await page.host.start();
    expect(names(page)).toEqual(['새 문서']);
  });

  it('treats a read answer that is not bytes as a failed read', async () => {
    bridge.answer('frontend_ready', () => ['/a.hwp']).answer('read_file', () => 'not bytes');
    const page = testPage();
    await page.host.start();
    expect(names(page)).toEqual([]);
    expect(page.messages.errors()).toEqual(['파일을 읽지 못했어요.']);
  });
});

describe('open-file', () => {
  it('reads at once, even while a start-up read is still pending', async () => {
    const slow = deferred<Uint8Array>();
    bridge.answer('frontend_ready', () => ['/slow.hwp']).answer('read_file', (args) =>
      args!.path === '/slow.hwp' ? slow.promise : bytes(5),
    );
    const page = testPage();
    const started = page.host.start();
    await settle();
    bridge.emit('open-file', 'D:\\문서\\보고서.hwp');
    await settle();
    expect(bridge.invokes().filter((c) => c.command === 'read_file').map((c) => c.args)).toEqual([
      { path: '/slow.hwp' },
      { path: 'D:\\문서\\보고서.hwp' },
    ]);
    expect(names(page)).toEqual(['보고서.hwp']);
    slow.resolve(bytes(1));
    await started;
    expect(names(page)).toEqual(['보고서.hwp', 'slow.hwp']);
  });

  it('shows a failed read and keeps the other documents', async () => {
    bridge.answer('frontend_ready', () => ['/a.hwp']).answer('read_file', (args) =>
      args!.path === '/a.hwp' ? bytes(1) : Promise.reject('열기 요청으로 들어온 파일만 읽을 수 있어요.'),
    );
    const page = testPage();
    await page.host.start();
    bridge.emit('open-file', '/other.hwp');
    await settle();
    expect(names(page)).toEqual(['a.hwp']);
    expect(page.messages.errors()).toEqual(['열기 요청으로 들어온 파일만 읽을 수 있어요.']);
  });
});

describe('a path that is already open', () => {
  const reads = () => bridge.invokes().filter((c) => c.command === 'read_file').map((c) => c.args!.path);

  it('activates the open document instead of reading it again; another path opens as before', async () => {
    bridge.answer('frontend_ready', () => ['/d/a.hwp', '/d/b.hwp']).answer('read_file', () => bytes(1));
    const page = testPage();
    await page.host.start();
    const [a] = page.store.getState().documents;
    page.store.setUnsaved(a.key, true);
    bridge.emit('open-file', '/d/a.hwp');
    await settle();
    expect(reads()).toEqual(['/d/a.hwp', '/d/b.hwp']);
    expect(names(page)).toEqual(['a.hwp', 'b.hwp']);
    expect(page.store.getState().activeIndex).toBe(0);
    // The unsaved work of the open copy stays.
    expect(page.store.getState().documents[0].unsaved).toBe(true);

    bridge.emit('open-file', '/d/c.hwp');
    bridge.emit('open-file', '/d/A.hwp'); // another path, byte for byte
    await settle();
    expect(reads()).toEqual(['/d/a.hwp', '/d/b.hwp', '/d/c.hwp', '/d/A.hwp']);
    expect(names(page)).toEqual(['a.hwp', 'b.hwp', 'c.hwp', 'A.hwp']);
    expect(page.messages.errors()).toEqual([]);
  });

  it('matches the path a document was saved under, and opens again once it was closed', async () => {
    bridge.answer('frontend_ready', () => ['/d/a.hwp']).answer('read_file', () => bytes(1));
    const page = testPage();
    await page.host.start();
    const [a] = page.store.getState().documents;
    page.store.remember(a.key, 'new.hwp', '/e/new.hwp');
    bridge.emit('open-file', '/e/new.hwp');
    await settle();
    expect(reads()).toEqual(['/d/a.hwp']);

    page.store.close(a.key);
    bridge.emit('open-file', '/e/new.hwp');
    await settle();
    expect(reads()).toEqual(['/d/a.hwp', '/e/new.hwp']);
    expect(names(page)).toEqual(['new.hwp']);
  });

  it('opens one copy when the same path arrives again while it is being read', async () => {
    const slow = deferred<Uint8Array>();
    bridge.answer('frontend_ready', () => ['/d/a.hwp']).answer('read_file', () => slow.promise);
    const page = testPage();
    const started = page.host.start();
    await settle();
    bridge.emit('open-file', '/d/a.hwp');
    await settle();
    slow.resolve(bytes(1));
    await started;
    await settle();
    expect(reads()).toEqual(['/d/a.hwp']);
    expect(names(page)).toEqual(['a.hwp']);
  });

  it('treats a start-up path equal to an open document as that document', async () => {
    const gate = deferred<string[]>();
    bridge.answer('frontend_ready', () => gate.promise).answer('read_file', () => bytes(1));
    const page = testPage();
    const started = page.host.start();
    await settle();
    bridge.emit('open-file', '/d/a.hwp');
    await settle();
    gate.resolve(['/d/a.hwp']);
    await started;
    expect(reads()).toEqual(['/d/a.hwp']);
    expect(names(page)).toEqual(['a.hwp']);
  });
});

describe('reports to the shell', () => {
  it('sends the unsaved state and the title at each change of the documents', async () => {
    bridge.answer('frontend_ready', () => ['/a.hwp', '/b.hwp']).answer('read_file', () => bytes(1));
    const page = testPage();
    await page.host.start();
    const [a, b] = page.store.getState().documents;
    bridge.calls.length = 0;
    page.store.setUnsaved(a.key, true);
    page.store.setUnsaved(a.key, true); // no change, no report
    page.store.activate(0);
    page.store.close(b.key);
    page.store.setUnsaved(a.key, false);
    page.store.close(a.key);
    await settle();
    expect(bridge.trace().filter((t) => t.startsWith('set_dirty'))).toEqual([
      'set_dirty {"dirty":true}',
      'set_dirty {"dirty":true}',
      'set_dirty {"dirty":true}',
      'set_dirty {"dirty":false}',
      'set_dirty {"dirty":false}',
    ]);
    expect(bridge.titles()).toEqual(['b.hwp - Pagewren', 'a.hwp - Pagewren', 'a.hwp - Pagewren', 'a.hwp - Pagewren', 'Pagewren']);
    // The recent list is asked again each time the title changed.
    expect(bridge.commands().filter((c) => c === 'recent_list')).toHaveLength(2);
  });

  it('ignores set_dirty rejections and only warns when the title cannot be set', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    bridge.titleFails = true;
    bridge.answer('set_dirty', () => Promise.reject('no'));
    const page = testPage();
    await page.host.start();
    await settle();
    expect(warn).toHaveBeenCalledWith('[Pagewren] 창 제목을 바꾸지 못했어요:', 'no title');
    expect(page.messages.shown).toEqual([]);
  });
});
