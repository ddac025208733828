import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import type { Page } from './page';

/** Renders the window and returns once its first render is in the document. */
export function render(page: Page): void {
  const root = createRoot(document.getElementById('root')!);
  flushSync(() => root.render(<App page={page} />));
}
