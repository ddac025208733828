import { invokeHost, rejectionSentence } from './bridge';
import { baseName, documentFormatOf, extensionOf } from './names';
import { TEXT } from './texts';
import { encodeHeaderValue } from './percent';

export type SaveIntent = 'save' | 'save-as' | 'export';

export interface SaveRequest {
  bytes: Uint8Array;
  fileName: string;
  mediaType: string;
  intent: SaveIntent;
}

export type SaveOutcome =
  | { ok: true; remember: { name: string; path: string } | null }
  | { ok: false; reason: string };

/** Where a plain save goes: over the remembered file, or through the save dialog. */
export function chooseSaveCommand(request: SaveRequest, rememberedPath: string | null): 'save_over' | 'save_as' {
  if (request.intent !== 'save' || rememberedPath === null) return 'save_as';
  const ext = extensionOf(rememberedPath);
  return ext !== null && ext === extensionOf(request.fileName) ? 'save_over' : 'save_as';
}

/** Hands a save request to the shell. */
export async function sendSave(request: SaveRequest, rememberedPath: string | null): Promise<SaveOutcome> {
  const failed = (reason: unknown): SaveOutcome => ({ ok: false, reason: rejectionSentence(reason, TEXT.saveFailed) });

  if (chooseSaveCommand(request, rememberedPath) === 'save_over') {
    try {
      await invokeHost('save_over', request.bytes, { 'x-path': encodeHeaderValue(rememberedPath!) });
      return { ok: true, remember: null };
    } catch (reason) {
      return failed(reason);
    }
  }

  let answer: unknown;
  try {
    answer = await invokeHost('save_as', request.bytes, { 'x-name': encodeHeaderValue(request.fileName) });
  } catch (reason) {
    return failed(reason);
  }
  if (answer === null || answer === undefined) return { ok: false, reason: TEXT.saveCancelled };
  if (typeof answer !== 'string') return { ok: false, reason: TEXT.saveFailed };
  const keeps = request.intent !== 'export' && documentFormatOf(answer) !== null;
  return { ok: true, remember: keeps ? { name: baseName(answer), path: answer } : null };
}
