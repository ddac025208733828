// The program as a user starts it, attached to WebKitWebDriver: every window's
// web view is a WebDriver window, found by the label its page reports.
import { createServer } from 'node:net';
import { join } from 'node:path';
import { startGroup, stopGroup, waitFor, sleep } from './process.js';
import { programPath } from './paths.js';
import { request, Session } from './webdriver.js';

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

let launches = 0;

export class App {
  // Starts the program with `args` in `cwd` and attaches a WebDriver session.
  static async launch(desktop, { args = [], cwd, home, binary = programPath, env = {} } = {}) {
    const app = new App(desktop, home ?? (await desktop.freshHome()), binary, env);
    try {
      await app.#start(args, cwd ?? app.home.HOME);
    } catch (error) {
      await app.stop();
      throw error;
    }
    return app;
  }

  constructor(desktop, home, binary, env = {}) {
    this.desktop = desktop;
    this.extraEnv = env;
    this.home = home;
    this.binary = binary;
    this.labels = new Map();
    this.current = null;
  }

  async #start(args, cwd) {
    const inspectorPort = await freePort();
    this.log = join(this.desktop.root, `pagewren-${++launches}.log`);
    this.process = startGroup(this.binary, args, {
      cwd,
      env: this.desktop.env(this.home,
        { PAGEWREN_WEBDRIVER: '1', WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}`, ...this.extraEnv }),
      log: this.log,
    });
    await waitFor(async () => {
      if (this.process.exitCode !== undefined) throw new Error(`the program ended with ${this.process.exitCode}`);
      return (await this.xWindows()).length > 0;
    }, 'the first window of the program', { timeout: 30000 });
    const driverPort = await freePort();
    this.driver = startGroup('WebKitWebDriver', [`--port=${driverPort}`, `--target=127.0.0.1:${inspectorPort}`],
      { log: join(this.desktop.root, `webdriver-${launches}.log`) });
    const base = `http://127.0.0.1:${driverPort}`;
    await waitFor(async () => (await request(base, 'GET', '/status', undefined, { timeout: 2000 }))?.ready,
      'WebKitWebDriver');
    this.session = await waitFor(() => Session.create(base), 'a WebDriver session on the program');
    this.current = await this.session.currentHandle();
  }

  // A new WebDriver session on the same program: WebKit ends a session when a
  // page it drives crashes.
  async reattach() {
    const { base } = this.session;
    await this.session.delete();
    this.session = await waitFor(() => Session.create(base), 'a new WebDriver session on the program');
    this.labels.clear();
    this.current = await this.session.currentHandle();
  }

  // ---- WebDriver windows by label ----------------------------------------

  // The labels of the open WebDriver windows, learning new ones from their pages.
  async openLabels() {
    const labels = [];
    for (const handle of await this.session.handles()) {
      if (!this.labels.has(handle)) {
        await this.#switch(handle);
        const label = await this.session.execute(
          'return window.__PAGEWREN__ ? window.__PAGEWREN__.window.label : null');
        if (label) this.labels.set(handle, label);
      }
      labels.push({ handle, label: this.labels.get(handle) });
    }
    return labels;
  }

  async handleOf(label, { timeout = 15000 } = {}) {
    return waitFor(async () => (await this.openLabels()).find((w) => w.label === label)?.handle,
      `the WebDriver window of "${label}"`, { timeout });
  }

  async #switch(handle) {
    if (this.current === handle) return;
    await this.session.switchTo(handle);
    this.current = handle;
  }

  // Runs an async function's source in the page of `label`: {ok, value} or {ok: false, error}.
  async evaluate(label, fn, ...args) {
    await this.#switch(await this.handleOf(label));
    return this.session.evaluate(fn, ...args);
  }

  async value(label, fn, ...args) {
    const answer = await this.evaluate(label, fn, ...args);
    if (!answer.ok) throw new Error(`in "${label}": ${answer.error}`);
    return answer.value;
  }

  async url(label) {
    await this.#switch(await this.handleOf(label));
    return this.session.url();
  }

  // What the window holds, from the page's test hook.
  documents(label) {
    return this.value(label, () => window.__pagewrenTest.documents());
  }

  // Waits until the window's start-up has ended with `count` documents.
  async settled(label, count = 1) {
    return waitFor(async () => {
      const documents = await this.documents(label);
      return documents.length === count && documents;
    }, `"${label}" to hold ${count} document(s)`);
  }

  markUnsaved(label, index = 0) {
    return this.value(label, (i) => window.__pagewrenTest.markUnsaved(i), index);
  }

  async promptShown(label) {
    return this.value(label, () => !!document.querySelector('[role="alertdialog"]'));
  }

  // Clicks the button of the page's save prompt with exactly this text. The
  // click can report an error when its own effect (a window closing, the focus
  // moving) overtakes it, so the prompt itself tells whether it was answered;
  // callers check what the answer must cause.
  async answerPrompt(label, text) {
    await this.#switch(await this.handleOf(label));
    const xpath = `//*[@role="alertdialog"]//button[normalize-space(.)="${text}"]`;
    for (let attempt = 0; attempt < 3; attempt++) {
      const buttons = await this.session.find('xpath', xpath).catch(() => []);
      if (buttons.length === 0) {
        if (attempt === 0) throw new Error(`"${label}" shows no prompt button "${text}"`);
        return;
      }
      await this.session.click(buttons[0]).catch(() => {});
      await sleep(400);
    }
  }

  // ---- the native side -----------------------------------------------------

  async xWindows() {
    return (await this.desktop.windows()).filter((w) => w.pid === this.process.pid);
  }

  async xWindowTitled(title, { timeout = 15000 } = {}) {
    return waitFor(async () => (await this.xWindows()).find((w) => w.title === title),
      `a window titled "${title}" (windows: ${JSON.stringify((await this.xWindows()).map((w) => w.title))})`,
      { timeout });
  }

  async exitCode({ timeout = 10000 } = {}) {
    const timer = sleep(timeout).then(() => 'still running');
    return Promise.race([this.process.exited, timer]);
  }

  // A second start of the program with the same user and desktop.
  async launchAgain(args, cwd) {
    const second = startGroup(this.binary, args, {
      cwd, env: this.desktop.env(this.home, { PAGEWREN_WEBDRIVER: '1' }),
      log: join(this.desktop.root, `pagewren-second-${++launches}.log`),
    });
    const status = await Promise.race([second.exited, sleep(15000).then(() => 'still running')]);
    await stopGroup(second, 500);
    return status;
  }

  async stop() {
    await stopGroup(this.process, 3000);
    await stopGroup(this.driver, 1000);
  }
}
