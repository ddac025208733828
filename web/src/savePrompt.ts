export type PromptChoice = 'save' | 'discard' | 'cancel';

export interface PendingPrompt {
  readonly name: string;
}

/** Asks about one unsaved document at a time; the dialog component answers. */
export class SavePromptService {
  private pending: PendingPrompt | null = null;
  private resolve: ((c: PromptChoice) => void) | null = null;
  private readonly listeners = new Set<() => void>();

  getPending = (): PendingPrompt | null => this.pending;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  isOpen(): boolean {
    return this.pending !== null;
  }

  /** Resolves with the user's choice; a second prompt while one is open is answered "cancel". */
  ask(name: string): Promise<PromptChoice> {
    if (this.pending) return Promise.resolve('cancel');
    return new Promise((resolve) => {
      this.pending = { name };
      this.resolve = resolve;
      this.notify();
    });
  }

  /** The first answer wins; later ones (a dismissal after a button) are ignored. */
  answer(choice: PromptChoice): void {
    const resolve = this.resolve;
    if (!resolve) return;
    this.pending = null;
    this.resolve = null;
    this.notify();
    resolve(choice);
  }

  private notify(): void {
    for (const l of [...this.listeners]) l();
  }
}
