import 'pretendard/dist/web/variable/pretendardvariable-dynamic-subset.css';
import './styles.css';
import { frameHandedOver } from './desktopHost';
import { createPage } from './page';
import { installTestHook } from './testHook';
import { toastNotifier } from './toasts';

let firstRenderDone = () => {};
const firstRender = new Promise<void>((resolve) => (firstRenderDone = resolve));
// Start-up reads wait for the frame of the window's first render.
const page = createPage(toastNotifier, () => firstRender.then(frameHandedOver));
// Only a page driven by WebDriver (the end-to-end tests) gets the test hook.
if (navigator.webdriver) installTestHook(page.store);
// The shell's round trips go out first and overlap the loading of the renderer.
void page.host.start();
void import('./render').then(({ render }) => render(page)).finally(firstRenderDone);
