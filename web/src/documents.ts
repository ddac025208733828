import { documentFormatOf, type DocumentFormat } from './names';
import { TEXT } from './texts';

/** A file handed to the page by the shell. */
export interface IncomingFile {
  id: number;
  name: string;
  path: string;
  bytes: Uint8Array;
}

/**
 * One document of the window. Without a document engine its content is the bytes it was opened
 * with; `name` and `path` are what later plain saves use.
 */
export interface PageDocument {
  readonly key: number;
  readonly name: string;
  readonly path: string | null;
  readonly bytes: Uint8Array | null;
  readonly format: DocumentFormat | null;
  readonly unsaved: boolean;
}

export interface DocumentsState {
  readonly documents: readonly PageDocument[];
  readonly activeIndex: number;
}

export function activeDocument(state: DocumentsState): PageDocument | null {
  return state.documents[state.activeIndex] ?? null;
}

type Listener = (state: DocumentsState) => void;

/**
 * The documents of one window. Every change that the shell must hear about (opening, closing,
 * unsaved state, the active document, a new name) fires a report.
 */
export class DocumentStore {
  private state: DocumentsState = { documents: [], activeIndex: -1 };
  private nextKey = 1;
  private readonly listeners = new Set<Listener>();

  getState = (): DocumentsState => this.state;

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  find(key: number): PageDocument | undefined {
    return this.state.documents.find((d) => d.key === key);
  }

  /** Announces the current list without changing it (the first render). */
  report(): void {
    for (const l of [...this.listeners]) l(this.state);
  }

  openFile(file: IncomingFile): PageDocument {
    return this.add({ name: file.name, path: file.path, bytes: file.bytes, format: documentFormatOf(file.name) });
  }

  openBlank(): PageDocument {
    return this.add({ name: TEXT.blankName, path: null, bytes: null, format: null });
  }

  close(key: number): void {
    const index = this.state.documents.findIndex((d) => d.key === key);
    if (index < 0) return;
    const documents = this.state.documents.filter((d) => d.key !== key);
    let activeIndex = this.state.activeIndex;
    if (index < activeIndex || activeIndex >= documents.length) activeIndex -= 1;
    this.set({ documents, activeIndex: documents.length === 0 ? -1 : Math.max(activeIndex, 0) });
  }

  activate(index: number): void {
    if (index === this.state.activeIndex || index < 0 || index >= this.state.documents.length) return;
    this.set({ ...this.state, activeIndex: index });
  }

  /** Makes the document open under exactly this path the active one; false when there is none. */
  activatePath(path: string): boolean {
    const index = this.state.documents.findIndex((d) => d.path === path);
    if (index < 0) return false;
    this.activate(index);
    return true;
  }

  setUnsaved(key: number, unsaved: boolean): void {
    const doc = this.find(key);
    if (doc && doc.unsaved !== unsaved) this.update(key, { unsaved });
  }

  /** Remembers where a document now lives, for later plain saves. */
  remember(key: number, name: string, path: string): void {
    const doc = this.find(key);
    if (doc && (doc.name !== name || doc.path !== path)) this.update(key, { name, path });
  }

  anyUnsaved(): boolean {
    return this.state.documents.some((d) => d.unsaved);
  }

  private add(fields: Omit<PageDocument, 'key' | 'unsaved'>): PageDocument {
    const doc: PageDocument = { key: this.nextKey++, unsaved: false, ...fields };
    const documents = [...this.state.documents, doc];
    this.set({ documents, activeIndex: documents.length - 1 });
    return doc;
  }

  private update(key: number, fields: Partial<PageDocument>): void {
    this.set({
      ...this.state,
      documents: this.state.documents.map((d) => (d.key === key ? { ...d, ...fields } : d)),
    });
  }

  private set(state: DocumentsState): void {
    this.state = state;
    this.report();
  }
}
