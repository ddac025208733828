import { CloseGuard } from './closeGuard';
import { CommandPort } from './commands';
import { DesktopHost } from './desktopHost';
import { DocumentStore } from './documents';
import type { Notifier } from './notifier';
import { reportDocumentsToShell } from './reporter';
import { SavePromptService } from './savePrompt';
import { createSaver } from './saving';
import { ViewStore } from './view';

/**
 * The page's parts, wired together; React only renders them. `windowFramed`: what start-up
 * reads wait for (the window's next frame by default).
 */
export function createPage(notify: Notifier, windowFramed?: () => Promise<void>) {
  const store = new DocumentStore();
  const view = new ViewStore();
  const prompt = new SavePromptService();
  const save = createSaver(store, notify);
  const guard = new CloseGuard(store, prompt, save, notify);
  const host = new DesktopHost(store, () => new CommandPort(store, view, prompt, save), guard, notify, windowFramed);
  reportDocumentsToShell(store, () => void host.commandPort()?.refreshRecent());
  return { store, view, prompt, save, guard, host };
}

export type Page = ReturnType<typeof createPage>;
