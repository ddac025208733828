import { invokeHost, rejectionSentence } from './bridge';
import { activeDocument, type DocumentStore } from './documents';
import type { SavePromptService } from './savePrompt';
import type { CommandResult, SaveDocument } from './saving';
import { TEXT } from './texts';
import type { ViewStore } from './view';

export type CommandId = string;
export type { CommandResult };

export const COMMAND = {
  open: '파일›불러오기',
  newDocument: '파일›새 문서',
  closeDocument: '파일›문서 닫기',
  save: '파일›저장하기',
  saveAs: '파일›다른 이름으로 저장하기',
  recentOpen: '파일›최근 사용 문서›열기',
  recentClear: '파일›최근 사용 문서›메뉴 지우기',
  zoomIn: '보기›화면 확대/축소›확대',
  zoomOut: '보기›화면 확대/축소›축소',
  tablePen: '표›표›표 그리기',
  tableEraser: '표›표›표 지우개',
} as const;

export interface RecentEntry {
  key: string;
  name: string;
  openedAt: number;
}

/** Keeps the well-formed entries of a `recent_list` answer. */
export function recentEntriesOf(answer: unknown): RecentEntry[] {
  if (!Array.isArray(answer)) return [];
  return answer
    .filter(
      (e): e is RecentEntry =>
        typeof e === 'object' &&
        e !== null &&
        typeof e.key === 'string' &&
        typeof e.name === 'string' &&
        typeof e.openedAt === 'number',
    )
    .map(({ key, name, openedAt }) => ({ key, name, openedAt }));
}

const OK: CommandResult = { ok: true };
const fail = (reason: string): CommandResult => ({ ok: false, reason });

async function sendIgnoringAnswer(
  command: string,
  args: Record<string, unknown> | undefined,
  fallback: string,
): Promise<CommandResult> {
  try {
    await invokeHost(command, args);
    return OK;
  } catch (reason) {
    return fail(rejectionSentence(reason, fallback));
  }
}

/** The editor's command port: every command id the window can run. */
export class CommandPort {
  private recent: RecentEntry[] = [];
  private recentRequest = 0;

  constructor(
    private readonly store: DocumentStore,
    private readonly view: ViewStore,
    private readonly prompt: SavePromptService,
    private readonly save: SaveDocument,
  ) {
    this.refreshRecent();
  }

  recentEntries(): readonly RecentEntry[] {
    return this.recent;
  }

  /** Asks the shell for the recent list; only the newest answer counts. */
  refreshRecent(): Promise<void> {
    const request = ++this.recentRequest;
    return invokeHost('recent_list').then(
      (answer) => this.takeRecent(request, recentEntriesOf(answer)),
      () => this.takeRecent(request, []),
    );
  }

  async run(id: CommandId, args: Record<string, unknown> = {}): Promise<CommandResult> {
    switch (id) {
      case COMMAND.open:
        return sendIgnoringAnswer('pick_open_file', undefined, TEXT.pickFailed);
      case COMMAND.newDocument:
        return sendIgnoringAnswer('new_window', undefined, TEXT.newWindowFailed);
      case COMMAND.recentOpen:
        return sendIgnoringAnswer('recent_open', { key: args.key }, TEXT.recentOpenFailed);
      case COMMAND.recentClear:
        return this.clearRecent();
      case COMMAND.closeDocument:
        return this.closeActive();
      case COMMAND.save:
        return this.saveActive('save');
      case COMMAND.saveAs:
        return this.saveActive('save-as');
      case COMMAND.zoomIn:
        this.view.zoomIn();
        return OK;
      case COMMAND.zoomOut:
        this.view.zoomOut();
        return OK;
      case COMMAND.tablePen:
        this.view.toggleTool('table-pen');
        return OK;
      case COMMAND.tableEraser:
        this.view.toggleTool('table-eraser');
        return OK;
      default:
        return fail(TEXT.commandUnavailable);
    }
  }

  private takeRecent(request: number, entries: RecentEntry[]): void {
    if (request === this.recentRequest) this.recent = entries;
  }

  private async clearRecent(): Promise<CommandResult> {
    const result = await sendIgnoringAnswer('recent_clear', undefined, TEXT.recentClearFailed);
    await this.refreshRecent();
    return result;
  }

  private saveActive(intent: 'save' | 'save-as'): Promise<CommandResult> | CommandResult {
    const doc = activeDocument(this.store.getState());
    return doc ? this.save(doc.key, intent) : fail(TEXT.noDocumentToSave);
  }

  private async closeActive(): Promise<CommandResult> {
    const doc = activeDocument(this.store.getState());
    if (!doc) return fail(TEXT.noDocumentToClose);
    if (doc.unsaved) {
      if (this.prompt.isOpen()) return fail(TEXT.promptBusy);
      const choice = await this.prompt.ask(doc.name);
      if (choice === 'cancel') return OK;
      if (choice === 'save') {
        const saved = await this.save(doc.key, 'save');
        if (!saved.ok) return saved;
      }
    }
    this.store.close(doc.key);
    return OK;
  }
}
