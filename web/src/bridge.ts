import { TEXT } from './texts';

/** The shell's global script object, injected before the page's scripts run. */
export interface PagewrenBridge {
  invoke(
    command: string,
    args?: Record<string, unknown> | Uint8Array,
    options?: { headers?: Record<string, string> },
  ): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => Promise<void>>;
  window: { label: string; setTitle(title: string): Promise<void> };
}

declare global {
  interface Window {
    __PAGEWREN__?: PagewrenBridge;
  }
}

export type HostEvent = 'open-file' | 'close-requested' | 'native-menu-command';
export type Unlisten = () => Promise<void>;

/** A failure of the page's own side of the bridge. */
export class HostError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'HostError';
  }
}

function bridge(): PagewrenBridge | undefined {
  return (globalThis as { __PAGEWREN__?: PagewrenBridge }).__PAGEWREN__;
}

export function insideShell(): boolean {
  return bridge() !== undefined;
}

function withBridge<T>(use: (b: PagewrenBridge) => Promise<T>): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(new HostError(TEXT.notInShell));
  try {
    return Promise.resolve(use(b));
  } catch (thrown) {
    return Promise.reject(thrown);
  }
}

/** Calls one shell command with named arguments. */
export function invokeHost(command: string, args?: Record<string, unknown>): Promise<unknown>;
/** Calls one shell command with a raw body and request headers. */
export function invokeHost(command: string, body: Uint8Array, headers: Record<string, string>): Promise<unknown>;
export function invokeHost(
  command: string,
  args?: Record<string, unknown> | Uint8Array,
  headers?: Record<string, string>,
): Promise<unknown> {
  return withBridge((b) => {
    if (args instanceof Uint8Array) return b.invoke(command, args, { headers: headers ?? {} });
    return args === undefined ? b.invoke(command) : b.invoke(command, args);
  });
}

export function listenHost(event: HostEvent, handler: (payload: unknown) => void): Promise<Unlisten> {
  return withBridge((b) => b.listen(event, handler));
}

export function setWindowTitle(title: string): Promise<void> {
  return withBridge((b) => b.window.setTitle(title));
}

/** The sentence to show for a rejected call: the shell's own, ours, or the feature's fallback. */
export function rejectionSentence(reason: unknown, fallback: string): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof HostError) return reason.message;
  return fallback;
}
