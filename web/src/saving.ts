import type { DocumentStore } from './documents';
import { saveFileName, type DocumentFormat } from './names';
import type { Notifier } from './notifier';
import { sendSave, type SaveIntent } from './saveSink';
import { TEXT } from './texts';

export type CommandResult = { ok: true } | { ok: false; reason: string };

const MEDIA_TYPE: Record<DocumentFormat, string> = {
  hwp: 'application/x-hwp',
  hwpx: 'application/hwp+zip',
};

/**
 * The page's ordinary save of one document. Without a document engine a document can only be
 * written back as the bytes, and so in the format, it was opened with.
 */
export function createSaver(store: DocumentStore, notify: Notifier) {
  return async function saveDocument(
    key: number,
    intent: Exclude<SaveIntent, 'export'>,
    format?: DocumentFormat,
  ): Promise<CommandResult> {
    const doc = store.find(key);
    if (!doc) return { ok: false, reason: TEXT.noDocumentToSave };
    if (!doc.bytes) return { ok: false, reason: TEXT.saveBlankUnsupported };
    const own = doc.format;
    if (own === null || (format !== undefined && format !== own)) {
      return { ok: false, reason: TEXT.saveFormatUnsupported };
    }
    const outcome = await sendSave(
      { bytes: doc.bytes, fileName: saveFileName(doc.name, own), mediaType: MEDIA_TYPE[own], intent },
      doc.path,
    );
    if (!outcome.ok) return outcome;
    if (outcome.remember) store.remember(key, outcome.remember.name, outcome.remember.path);
    store.setUnsaved(key, false);
    notify.success(TEXT.saved(store.find(key)?.name ?? doc.name));
    return { ok: true };
  };
}

export type SaveDocument = ReturnType<typeof createSaver>;
