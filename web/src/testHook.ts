// END-TO-END TEST HOOK. Nothing in the page uses it. Without a document engine nothing can
// change a document, so end-to-end tests mark documents unsaved through this object and read
// back what the window holds to compare it with the files on disk.
import type { DocumentStore } from './documents';

export interface TestDocumentView {
  name: string;
  path: string | null;
  size: number | null;
  unsaved: boolean;
  active: boolean;
  sha256: string | null;
  adler32: string | null;
}

export interface PagewrenTestHook {
  markUnsaved(index: number): boolean;
  documents(): Promise<TestDocumentView[]>;
}

function adler32(bytes: Uint8Array): string {
  let a = 1;
  let b = 0;
  for (const byte of bytes) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return ((b * 65536 + a) >>> 0).toString(16).padStart(8, '0');
}

async function sha256(bytes: Uint8Array): Promise<string | null> {
  const subtle = globalThis.crypto?.subtle;
  if (!subtle) return null;
  const digest = new Uint8Array(await subtle.digest('SHA-256', bytes as Uint8Array<ArrayBuffer>));
  return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
}

export function createTestHook(store: DocumentStore): PagewrenTestHook {
  return {
    markUnsaved(index) {
      const doc = store.getState().documents[index];
      if (!doc) return false;
      store.setUnsaved(doc.key, true);
      return true;
    },
    async documents() {
      const { documents, activeIndex } = store.getState();
      return Promise.all(
        documents.map(async (d, i) => ({
          name: d.name,
          path: d.path,
          size: d.bytes ? d.bytes.length : null,
          unsaved: d.unsaved,
          active: i === activeIndex,
          sha256: d.bytes ? await sha256(d.bytes) : null,
          adler32: d.bytes ? adler32(d.bytes) : null,
        })),
      );
    },
  };
}

export function installTestHook(store: DocumentStore): void {
  Object.defineProperty(globalThis, '__pagewrenTest', {
    value: Object.freeze(createTestHook(store)),
    configurable: true,
  });
}
