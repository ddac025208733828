import { lazy, Suspense, useEffect, useState, useSyncExternalStore } from 'react';
import { activeDocument } from './documents';
import type { Page } from './page';
import type { SavePromptService } from './savePrompt';
import { TEXT } from './texts';
import { MAX_VISIBLE_MESSAGES, MESSAGE_DURATION, messageLibrary, messagesAsked } from './toasts';

// What the first frame does not show is loaded when it is first needed.
const SavePromptDialog = lazy(() => import('./SavePromptDialog').then((m) => ({ default: m.SavePromptDialog })));
const Toaster = lazy(() => messageLibrary().then((m) => ({ default: m.Toaster })));

function DocumentTabs({ page }: { page: Page }) {
  const { documents, activeIndex } = useSyncExternalStore(page.store.subscribe, page.store.getState);
  return (
    <div className="tabs" role="tablist" aria-label={TEXT.documentsLabel}>
      {documents.map((doc, index) => (
        <button
          key={doc.key}
          type="button"
          role="tab"
          className="tab"
          aria-selected={index === activeIndex}
          title={doc.path ?? undefined}
          onClick={() => page.store.activate(index)}
        >
          {doc.name}
          {doc.unsaved && <span className="unsaved-dot" aria-label={TEXT.unsavedMark} />}
        </button>
      ))}
    </div>
  );
}

function DocumentPanel({ page }: { page: Page }) {
  const state = useSyncExternalStore(page.store.subscribe, page.store.getState);
  const { zoom } = useSyncExternalStore(page.view.subscribe, page.view.getState);
  const doc = activeDocument(state);
  if (!doc) return <main className="document empty">{TEXT.noDocument}</main>;
  return (
    <main className="document" role="tabpanel" style={{ fontSize: `${zoom}%` }}>
      <h1 className="document-name">{doc.name}</h1>
      {doc.path !== null && <p className="document-path">{doc.path}</p>}
      {doc.bytes ? <p className="document-size">{TEXT.bytes(doc.bytes.length)}</p> : <p>{TEXT.blankDocument}</p>}
      {doc.unsaved && <p className="document-unsaved">{TEXT.unsavedMark}</p>}
    </main>
  );
}

function StatusLine({ page }: { page: Page }) {
  const { zoom, tool } = useSyncExternalStore(page.view.subscribe, page.view.getState);
  const state = (on: boolean) => (on ? TEXT.toolOn : TEXT.toolOff);
  return (
    <footer className="status" role="status" aria-label={TEXT.statusLabel}>
      <span>{TEXT.zoom(zoom)}</span>
      <span>
        {TEXT.tablePen} {state(tool === 'table-pen')}
      </span>
      <span>
        {TEXT.tableEraser} {state(tool === 'table-eraser')}
      </span>
    </footer>
  );
}

/** The save prompt, from the first time one is asked on. */
function SavePrompt({ prompt }: { prompt: SavePromptService }) {
  const pending = useSyncExternalStore(prompt.subscribe, prompt.getPending);
  const [asked, setAsked] = useState(false);
  if (pending !== null && !asked) setAsked(true);
  if (!asked) return null;
  return (
    <Suspense fallback={null}>
      <SavePromptDialog prompt={prompt} />
    </Suspense>
  );
}

/** The messages, from the first one on. */
function Messages() {
  const asked = useSyncExternalStore(messagesAsked.subscribe, messagesAsked.get);
  if (!asked) return null;
  return (
    <Suspense fallback={null}>
      {/* No hotkey: every key belongs to the page. */}
      <Toaster hotkey={[]} visibleToasts={MAX_VISIBLE_MESSAGES} toastOptions={{ duration: MESSAGE_DURATION.other }} />
    </Suspense>
  );
}

export function App({ page }: { page: Page }) {
  useEffect(() => {
    void page.host.start();
  }, [page]);
  return (
    <div className="window">
      <DocumentTabs page={page} />
      <DocumentPanel page={page} />
      <StatusLine page={page} />
      <SavePrompt prompt={page.prompt} />
      <Messages />
    </div>
  );
}
