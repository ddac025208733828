import { describe, expect, it } from 'vitest';
import { activeDocument, DocumentStore } from '../src/documents';

function storeWith(names: string[], active: number) {
  const store = new DocumentStore();
  for (const name of names) store.openFile({ id: 0, name, path: `/${name}`, bytes: new Uint8Array() });
  store.activate(active);
  return store;
}

describe('closing a document', () => {
  it.each([
    ['the active one in the middle: the next one', 1, 1, 'c.hwp'],
    ['the active last one: the one before', 2, 2, 'b.hwp'],
    ['one before the active: the same document', 0, 2, 'c.hwp'],
    ['one after the active: the same document', 2, 0, 'a.hwp'],
  ])('closing %s becomes active', (_, closed, active, next) => {
    const store = storeWith(['a.hwp', 'b.hwp', 'c.hwp'], active);
    store.close(store.getState().documents[closed].key);
    expect(activeDocument(store.getState())?.name).toBe(next);
  });

  it('leaves no active document after the last one', () => {
    const store = storeWith(['a.hwp'], 0);
    store.close(store.getState().documents[0].key);
    expect(store.getState()).toEqual({ documents: [], activeIndex: -1 });
    expect(activeDocument(store.getState())).toBeNull();
  });
});
