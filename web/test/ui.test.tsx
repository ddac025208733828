// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from '../src/App';
import { SavePromptService, type PromptChoice } from '../src/savePrompt';
import { SavePromptDialog } from '../src/SavePromptDialog';
import { createTestHook } from '../src/testHook';
import { toastNotifier } from '../src/toasts';
import { FakeBridge, settle, uninstallBridge } from './support/fakeBridge';
import { testPage } from './support/page';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge();
  bridge.install();
});
afterEach(() => {
  cleanup();
  uninstallBridge();
});

describe('SavePromptDialog', () => {
  async function openPrompt() {
    const prompt = new SavePromptService();
    render(<SavePromptDialog prompt={prompt} />);
    let choice: PromptChoice | undefined;
    await act(async () => {
      void prompt.ask('보고서.hwp').then((c) => (choice = c));
    });
    return { prompt, choice: () => choice };
  }

  it('asks politely, as an alert dialog, with "저장" focused', async () => {
    await openPrompt();
    const dialog = screen.getByRole('alertdialog');
    expect(dialog.textContent).toContain('저장하지 않은 변경 사항');
    expect(dialog.textContent).toContain("'보고서.hwp'의 변경 내용을 저장할까요?");
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['취소', '저장 안 함', '저장']);
    expect(document.activeElement?.textContent).toBe('저장');
  });

  it.each([
    ['저장', 'save'],
    ['저장 안 함', 'discard'],
    ['취소', 'cancel'],
  ] as const)('"%s" answers %s and closes', async (label, answer) => {
    const { choice } = await openPrompt();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: label })));
    expect(choice()).toBe(answer);
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('counts Esc as "취소"', async () => {
    const { choice } = await openPrompt();
    await act(async () => fireEvent.keyDown(document.activeElement!, { key: 'Escape' }));
    expect(choice()).toBe('cancel');
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });
});

/** Lets React render (a part loaded later included) until `check` passes. */
const untilRendered = (check: () => unknown) =>
  vi.waitFor(async () => {
    await act(settle);
    check();
  });

describe('App', () => {
  it('starts once at its first render and shows the documents and the view state', async () => {
    bridge.answer('frontend_ready', () => ['/홈/보고서.hwp']).answer('read_file', () => new Uint8Array(12345));
    const page = testPage();
    await act(async () => {
      render(<App page={page} />);
      await settle();
    });
    expect(bridge.commands().slice(0, 3)).toEqual(['recent_list', 'set_dirty', 'frontend_ready']);
    // The document is read once the window's frame has been drawn.
    await untilRendered(() => screen.getByRole('tab', { selected: true }));
    expect(screen.getByRole('tab', { selected: true }).textContent).toBe('보고서.hwp');
    expect(screen.getByRole('tabpanel').textContent).toContain('/홈/보고서.hwp');
    expect(screen.getByRole('tabpanel').textContent).toContain('12,345바이트');
    await act(async () => {
      bridge.emit('native-menu-command', '보기›화면 확대/축소›확대');
      bridge.emit('native-menu-command', '표›표›표 지우개');
      await settle();
    });
    expect(screen.getByRole('status').textContent).toBe('확대/축소 110%표 그리기 끔표 지우개 켬');
  });

  it('brings the save prompt the first time one is asked, and answers through it', async () => {
    const page = testPage();
    await act(async () => {
      render(<App page={page} />);
      await settle();
    });
    expect(screen.queryByRole('alertdialog')).toBeNull();
    let choice: PromptChoice | null = null;
    act(() => void page.prompt.ask('a.hwp').then((c) => (choice = c)));
    await untilRendered(() => screen.getByRole('alertdialog'));
    expect(screen.getByRole('alertdialog').textContent).toContain('a.hwp');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '저장 안 함' })));
    expect(choice).toBe('discard');
  });

  it('leaves Alt+T to the page while a message is shown', async () => {
    const page = testPage();
    await act(async () => {
      render(<App page={page} />);
      await settle();
    });
    // The first frame has no toaster; the first message brings it, and it shows that message.
    expect(document.querySelector('[data-sonner-toaster]')).toBeNull();
    act(() => toastNotifier.error('파일을 읽지 못했어요.'));
    await untilRendered(() => expect(document.querySelector('[data-sonner-toast]')).not.toBeNull());
    expect(document.querySelector('[data-sonner-toast]')?.textContent).toContain('파일을 읽지 못했어요.');
    const before = document.activeElement;
    await act(async () => {
      fireEvent.keyDown(document, { key: 't', code: 'KeyT', altKey: true });
      await settle();
    });
    expect(document.activeElement).toBe(before);
    expect(document.querySelector('[data-sonner-toaster]')?.getAttribute('data-expanded')).not.toBe('true');
  });
});

describe('test hook', () => {
  it('marks a document unsaved and describes what the window holds', async () => {
    const page = testPage();
    page.store.openFile({ id: 1, name: 'a.hwp', path: '/a.hwp', bytes: new TextEncoder().encode('abc') });
    page.store.openBlank();
    const hook = createTestHook(page.store);
    expect(hook.markUnsaved(0)).toBe(true);
    expect(hook.markUnsaved(5)).toBe(false);
    expect(await hook.documents()).toEqual([
      {
        name: 'a.hwp',
        path: '/a.hwp',
        size: 3,
        unsaved: true,
        active: false,
        sha256: 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad',
        adler32: '024d0127',
      },
      { name: '새 문서', path: null, size: null, unsaved: false, active: true, sha256: null, adler32: null },
    ]);
  });
});
