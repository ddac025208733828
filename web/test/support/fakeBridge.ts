import type { PagewrenBridge } from '../../src/bridge';

export type Call =
  | { kind: 'invoke'; command: string; args?: Record<string, unknown>; body?: Uint8Array; headers?: Record<string, string> }
  | { kind: 'listen'; event: string }
  | { kind: 'title'; title: string };

type Answer = (args: Record<string, unknown> | undefined, headers: Record<string, string> | undefined) => unknown;

/** A stand-in for the shell's global object that records every call in order. */
export class FakeBridge {
  readonly calls: Call[] = [];
  private readonly handlers = new Map<string, Array<(payload: unknown) => void>>();
  private readonly answers = new Map<string, Answer>();
  titleFails = false;
  /** What the bridge says of the order in which separate calls reach the shell. */
  ordered = false;
  /** Awaited before a subscription is granted. */
  grant: (event: string) => Promise<void> = () => Promise.resolve();

  /** Answers a command; the function may return a value or a promise, or throw to reject. */
  answer(command: string, answer: Answer): this {
    this.answers.set(command, answer);
    return this;
  }

  emit(event: string, payload: unknown): void {
    for (const h of this.handlers.get(event) ?? []) h(payload);
  }

  invokes(): Extract<Call, { kind: 'invoke' }>[] {
    return this.calls.filter((c): c is Extract<Call, { kind: 'invoke' }> => c.kind === 'invoke');
  }

  commands(): string[] {
    return this.invokes().map((c) => c.command);
  }

  titles(): string[] {
    return this.calls.flatMap((c) => (c.kind === 'title' ? [c.title] : []));
  }

  /** The calls in a compact text form: "recent_list", "set_dirty {dirty:false}", "listen open-file". */
  trace(): string[] {
    return this.calls.flatMap((c) => {
      if (c.kind === 'listen') return [`listen ${c.event}`];
      if (c.kind === 'title') return [];
      if (c.body) return [`${c.command} ${JSON.stringify(c.headers)}`];
      return [c.args === undefined ? c.command : `${c.command} ${JSON.stringify(c.args)}`];
    });
  }

  install(): void {
    const api: PagewrenBridge & { ordered: boolean } = {
      ordered: this.ordered,
      invoke: (command, args, options) => {
        if (args instanceof Uint8Array) {
          this.calls.push({ kind: 'invoke', command, body: args, headers: options?.headers });
        } else {
          this.calls.push({ kind: 'invoke', command, args });
        }
        const answer = this.answers.get(command);
        const headers = options?.headers;
        return Promise.resolve().then(() =>
          answer ? answer(args instanceof Uint8Array ? undefined : args, headers) : null,
        );
      },
      listen: (event, handler) => {
        this.calls.push({ kind: 'listen', event });
        const list = this.handlers.get(event) ?? [];
        list.push(handler);
        this.handlers.set(event, list);
        return this.grant(event).then(() => async () => {
          this.handlers.set(event, (this.handlers.get(event) ?? []).filter((h) => h !== handler));
        });
      },
      window: {
        label: 'main',
        setTitle: (title) => {
          this.calls.push({ kind: 'title', title });
          return this.titleFails ? Promise.reject('no title') : Promise.resolve();
        },
      },
    };
    (globalThis as { __PAGEWREN__?: PagewrenBridge }).__PAGEWREN__ = Object.freeze(api);
  }
}

export function uninstallBridge(): void {
  delete (globalThis as { __PAGEWREN__?: PagewrenBridge }).__PAGEWREN__;
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (r: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets every pending promise chain run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
}

export const bytes = (...values: number[]) => new Uint8Array(values);
