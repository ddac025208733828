// Every sentence the page shows, in one place.
export const TEXT = {
  appName: 'Pagewren',
  notInShell: '설치형 앱 안에서만 쓸 수 있어요.',

  readFailed: '파일을 읽지 못했어요.',
  pickFailed: '파일을 고르지 못했어요.',
  newWindowFailed: '새 창을 열지 못했어요.',
  recentOpenFailed: '최근 문서를 열지 못했어요.',
  recentClearFailed: '최근 문서 목록을 지우지 못했어요.',

  saveFailed: '파일을 저장하지 못했어요.',
  saveCancelled: '저장을 취소했어요.',
  saveBlankUnsupported: '문서 엔진이 없어서 새 문서는 저장할 수 없어요.',
  saveFormatUnsupported: '문서 엔진이 없어서 연 형식 그대로만 저장할 수 있어요.',
  saved: (name: string) => `'${name}' 문서를 저장했어요.`,
  noDocumentToSave: '저장할 문서가 없어요.',
  noDocumentToClose: '닫을 문서가 없어요.',
  promptBusy: '먼저 열려 있는 질문에 답해 주세요.',
  commandUnavailable: '아직 이 기능은 쓸 수 없어요.',

  promptTitle: '저장하지 않은 변경 사항',
  promptBody: (name: string) => `'${name}'의 변경 내용을 저장할까요?`,
  promptSave: '저장',
  promptDiscard: '저장 안 함',
  promptCancel: '취소',

  blankName: '새 문서',
  bytes: (size: number) => `${new Intl.NumberFormat('ko-KR').format(size)}바이트`,
  unsavedMark: '저장하지 않은 변경 사항이 있어요',
  noDocument: '열린 문서가 없어요.',
  blankDocument: '새 문서예요. 문서 엔진이 없어서 내용은 보여 드릴 수 없어요.',
  zoom: (percent: number) => `확대/축소 ${percent}%`,
  tablePen: '표 그리기',
  tableEraser: '표 지우개',
  toolOn: '켬',
  toolOff: '끔',
  documentsLabel: '문서',
  statusLabel: '상태',
} as const;

// Console lines carry the page's prefix.
export const LOG_PREFIX = '[Pagewren]';
