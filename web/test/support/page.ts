import { vi } from 'vitest';
import { createPage } from '../../src/page';
import type { Notifier } from '../../src/notifier';

export function recordingNotifier() {
  const shown: Array<{ kind: 'success' | 'error' | 'info'; message: string }> = [];
  const notifier: Notifier = {
    success: vi.fn((message: string) => void shown.push({ kind: 'success', message })),
    error: vi.fn((message: string) => void shown.push({ kind: 'error', message })),
    info: vi.fn((message: string) => void shown.push({ kind: 'info', message })),
  };
  return { notifier, shown, errors: () => shown.filter((s) => s.kind === 'error').map((s) => s.message) };
}

export function testPage() {
  const messages = recordingNotifier();
  return { ...createPage(messages.notifier), messages };
}
