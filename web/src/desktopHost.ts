import { invokeHost, listenHost, rejectionSentence, type HostEvent } from './bridge';
import type { CloseGuard } from './closeGuard';
import { COMMAND, type CommandPort } from './commands';
import type { DocumentStore } from './documents';
import { baseName } from './names';
import type { Notifier } from './notifier';
import { LOG_PREFIX, TEXT } from './texts';

const RECENT_PREFIX = 'recent:';

/** User Timing marks of the window's start-up, read by the benchmark. */
export const MARK = {
  frontendReady: 'pagewren:frontend-ready',
  documentShown: 'pagewren:document-shown',
} as const;

/**
 * Whether calls with named arguments reach the shell in the order they are made. The shell's
 * web-process lane says so; over the custom scheme separate calls can overtake each other.
 */
function callsKeepTheirOrder(): boolean {
  return (globalThis as { __PAGEWREN__?: { ordered?: unknown } }).__PAGEWREN__?.ordered === true;
}

/** The longest a start-up read waits for the window's frame (a hidden window draws none). */
const FRAME_WAIT_MS = 1000;

/**
 * Resolves once the frame being prepared has been handed to the compositor, which draws it
 * without the main thread. At once where nothing draws or the page is hidden; at the latest
 * after `FRAME_WAIT_MS`.
 */
export function frameHandedOver(): Promise<void> {
  if (typeof requestAnimationFrame !== 'function' || globalThis.document?.visibilityState === 'hidden') {
    return Promise.resolve();
  }
  return new Promise((resolve) => {
    setTimeout(resolve, FRAME_WAIT_MS);
    requestAnimationFrame(() => setTimeout(resolve, 0));
  });
}

/**
 * Marks the moment the next frame is on screen (at once where nothing draws): a frame is asked
 * for only once the one before has been displayed.
 */
function markOnceComposited(name: string): void {
  if (typeof requestAnimationFrame !== 'function') {
    performance.mark(name);
    return;
  }
  requestAnimationFrame(() => requestAnimationFrame(() => performance.mark(name)));
}

/**
 * The window's start-up and its three event listeners. The editor counts as attached once
 * start-up has ended; menu commands that arrive before are dropped.
 */
export class DesktopHost {
  launchPending = true;
  private started = false;
  private attached = false;
  private nextFileId = 1;
  private arrived = 0;
  private readFailed = false;
  private port: CommandPort | null = null;
  /** Reads in flight, by path: the same path arriving meanwhile waits for it. */
  private readonly reads = new Map<string, Promise<void>>();

  constructor(
    private readonly store: DocumentStore,
    private readonly createPort: () => CommandPort,
    private readonly guard: CloseGuard,
    private readonly notify: Notifier,
    /** What start-up reads wait for: the window's frame goes out first, or a large read holds up its first paint. */
    private readonly windowFramed: () => Promise<void> = frameHandedOver,
  ) {}

  commandPort(): CommandPort | null {
    return this.port;
  }

  /** Runs once, as the window's first render begins. */
  async start(): Promise<void> {
    if (this.started) return;
    this.started = true;
    this.port = this.createPort();
    this.store.report();
    await this.subscribeAll();
    const queued = await this.queuedPaths();
    if (queued.length > 0) await this.windowFramed();
    for (const path of queued) await this.receive(path);
    this.launchPending = false;
    if (this.arrived === 0 && !this.readFailed) this.store.openBlank();
    this.attached = true;
  }

  /**
   * The three listeners, in this order: sent together where the calls keep their order on the
   * way, one after another otherwise. Each handler is in place once its call has answered.
   */
  private async subscribeAll(): Promise<void> {
    const listeners: Array<[HostEvent, (payload: unknown) => void]> = [
      ['close-requested', () => void this.guard.onCloseRequested()],
      ['native-menu-command', (payload) => void this.onMenuCommand(String(payload))],
      ['open-file', (payload) => void this.receive(String(payload))],
    ];
    if (callsKeepTheirOrder()) {
      await Promise.all(listeners.map(([event, handler]) => this.subscribe(event, handler)));
      return;
    }
    for (const [event, handler] of listeners) await this.subscribe(event, handler);
  }

  private async subscribe(event: HostEvent, handler: (payload: unknown) => void): Promise<void> {
    try {
      await listenHost(event, handler);
    } catch (reason) {
      console.warn(`${LOG_PREFIX} ${event} 을 받지 못해요:`, reason);
    }
  }

  private async queuedPaths(): Promise<string[]> {
    try {
      const answer = await invokeHost('frontend_ready');
      performance.mark(MARK.frontendReady);
      return Array.isArray(answer) ? answer.filter((p): p is string => typeof p === 'string') : [];
    } catch (reason) {
      console.warn(`${LOG_PREFIX} frontend_ready 가 실패했어요:`, reason);
      return [];
    }
  }

  /**
   * Opens one path, or shows the document already open under exactly that path (the shell hands
   * a window a document again when it is asked to open one the window holds). A failure is shown
   * and does not stop later reads.
   */
  private async receive(path: string): Promise<void> {
    this.arrived += 1;
    const reading = this.reads.get(path);
    if (reading) await reading;
    if (this.store.activatePath(path)) return;
    const read = this.read(path);
    this.reads.set(path, read);
    await read;
    if (this.reads.get(path) === read) this.reads.delete(path);
  }

  private async read(path: string): Promise<void> {
    try {
      const bytes = await invokeHost('read_file', { path });
      if (!(bytes instanceof Uint8Array)) throw new TypeError('read_file answered no bytes');
      this.store.openFile({ id: this.nextFileId++, name: baseName(path), path, bytes });
      if (performance.getEntriesByName(MARK.documentShown).length === 0) markOnceComposited(MARK.documentShown);
    } catch (reason) {
      this.readFailed = true;
      this.notify.error(rejectionSentence(reason, TEXT.readFailed));
    }
  }

  private async onMenuCommand(text: string): Promise<void> {
    const port = this.port;
    if (!this.attached || !port) return;
    const result = text.startsWith(RECENT_PREFIX)
      ? await port.run(COMMAND.recentOpen, { key: text.slice(RECENT_PREFIX.length) })
      : await port.run(text);
    if (!result.ok) this.notify.error(result.reason);
  }
}
