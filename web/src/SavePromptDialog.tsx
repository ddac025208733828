import * as AlertDialog from '@radix-ui/react-alert-dialog';
import { useRef, useSyncExternalStore } from 'react';
import type { SavePromptService } from './savePrompt';
import { TEXT } from './texts';

/** The one save prompt: "저장" (focused), "저장 안 함", "취소"; Esc counts as "취소". */
export function SavePromptDialog({ prompt }: { prompt: SavePromptService }) {
  const pending = useSyncExternalStore(prompt.subscribe, prompt.getPending);
  const saveButton = useRef<HTMLButtonElement>(null);

  return (
    <AlertDialog.Root open={pending !== null} onOpenChange={(open) => !open && prompt.answer('cancel')}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="prompt-overlay" />
        <AlertDialog.Content
          className="prompt"
          onOpenAutoFocus={(event) => {
            event.preventDefault();
            saveButton.current?.focus();
          }}
        >
          <AlertDialog.Title className="prompt-title">{TEXT.promptTitle}</AlertDialog.Title>
          <AlertDialog.Description className="prompt-body">
            {pending ? TEXT.promptBody(pending.name) : ''}
          </AlertDialog.Description>
          <div className="prompt-buttons">
            <AlertDialog.Cancel className="button" onClick={() => prompt.answer('cancel')}>
              {TEXT.promptCancel}
            </AlertDialog.Cancel>
            <button type="button" className="button" onClick={() => prompt.answer('discard')}>
              {TEXT.promptDiscard}
            </button>
            <AlertDialog.Action ref={saveButton} className="button primary" onClick={() => prompt.answer('save')}>
              {TEXT.promptSave}
            </AlertDialog.Action>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
