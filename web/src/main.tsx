import 'pretendard/dist/web/variable/pretendardvariable-dynamic-subset.css';
import './styles.css';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { createPage } from './page';
import { installTestHook } from './testHook';
import { toastNotifier } from './toasts';

const page = createPage(toastNotifier);
// Only a page driven by WebDriver (the end-to-end tests) gets the test hook.
if (navigator.webdriver) installTestHook(page.store);
// The shell's round trips overlap the first render.
void page.host.start();
createRoot(document.getElementById('root')!).render(<App page={page} />);
