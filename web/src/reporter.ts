import { invokeHost, setWindowTitle } from './bridge';
import { activeDocument, type DocumentsState, type DocumentStore } from './documents';
import { LOG_PREFIX, TEXT } from './texts';

export function windowTitle(state: DocumentsState): string {
  const doc = activeDocument(state);
  return doc ? `${doc.name} - ${TEXT.appName}` : TEXT.appName;
}

/**
 * Tells the shell, at each report of the documents, whether any is unsaved, and sets the
 * window's title. `onTitleChange` hears every title after the first.
 */
export function reportDocumentsToShell(store: DocumentStore, onTitleChange: (title: string) => void): () => void {
  let lastTitle: string | null = null;
  return store.subscribe((state) => {
    invokeHost('set_dirty', { dirty: state.documents.some((d) => d.unsaved) }).catch(() => {});
    const title = windowTitle(state);
    setWindowTitle(title).catch((reason) => console.warn(`${LOG_PREFIX} 창 제목을 바꾸지 못했어요:`, reason));
    const changed = lastTitle !== null && lastTitle !== title;
    lastTitle = title;
    if (changed) onTitleChange(title);
  });
}
