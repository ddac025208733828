import { invokeHost } from './bridge';
import type { DocumentStore } from './documents';
import type { Notifier } from './notifier';
import type { SavePromptService } from './savePrompt';
import type { SaveDocument } from './saving';

/**
 * Answers the shell's "close-requested": asks about every unsaved document in tab order and
 * confirms the close only when none was cancelled. After a cancel or a failed save it tells the
 * shell that the window stays, so that a close or quit waiting on it ends there.
 */
export class CloseGuard {
  private running = false;

  constructor(
    private readonly store: DocumentStore,
    private readonly prompt: SavePromptService,
    private readonly save: SaveDocument,
    private readonly notify: Notifier,
  ) {}

  async onCloseRequested(): Promise<void> {
    // A request that arrives while we are already asking is dropped.
    if (this.running || this.prompt.isOpen()) return;
    this.running = true;
    try {
      if (await this.resolveUnsaved()) {
        invokeHost('confirm_close').catch(() => {});
      } else {
        invokeHost('confirm_close', { confirmed: false }).catch(() => {});
      }
    } finally {
      this.running = false;
    }
  }

  private async resolveUnsaved(): Promise<boolean> {
    const keys = this.store.getState().documents.filter((d) => d.unsaved).map((d) => d.key);
    for (const key of keys) {
      const doc = this.store.find(key);
      if (!doc?.unsaved) continue;
      const choice = await this.prompt.ask(doc.name);
      if (choice === 'cancel') return false;
      if (choice === 'save') {
        const result = await this.save(key, 'save');
        if (!result.ok) {
          this.notify.error(result.reason);
          return false;
        }
      }
    }
    return true;
  }
}
