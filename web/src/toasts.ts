import type { Notifier } from './notifier';

// How long a message stays, in milliseconds.
// Problems (and any message with an action) stay longest.
export const MESSAGE_DURATION = { success: 3000, problem: 10000, other: 6000 } as const;
export const MAX_VISIBLE_MESSAGES = 5;

type Sonner = typeof import('sonner');

let library: Promise<Sonner> | null = null;
const listeners = new Set<() => void>();

/**
 * The message library, loaded with the first message (the first frame shows none). The window
 * mounts its toaster from then on; a toaster mounted after a message still shows it.
 */
export function messageLibrary(): Promise<Sonner> {
  if (!library) {
    library = import('sonner');
    for (const l of [...listeners]) l();
  }
  return library;
}

/** Whether any message was asked for yet, for `useSyncExternalStore`. */
export const messagesAsked = {
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
  get: (): boolean => library !== null,
};

export const toastNotifier: Notifier = {
  success: (message) =>
    void messageLibrary().then(({ toast }) => toast.success(message, { duration: MESSAGE_DURATION.success })),
  error: (message) =>
    void messageLibrary().then(({ toast }) => toast.error(message, { duration: MESSAGE_DURATION.problem })),
  info: (message) => void messageLibrary().then(({ toast }) => toast(message, { duration: MESSAGE_DURATION.other })),
};
