// A private desktop for one test file: a virtual X server, a small window
// manager (so that closing a window is a real close request), a session bus
// and fresh home folders. Everything goes when the desktop stops.
import { spawn } from 'node:child_process';
import { mkdtemp, mkdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startGroup, stopGroup, registerGroup, run, waitFor, sleep } from './process.js';
import { screenshotDir } from './paths.js';

export const SCREEN = { width: 1920, height: 1080 };
// The program runs as a Korean user runs it: GTK's own texts are Korean.
export const KOREAN_LOCALE = 'ko_KR.UTF-8';

function startXvfb() {
  return new Promise((resolve, reject) => {
    const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${SCREEN.width}x${SCREEN.height}x24`,
      '-nolisten', 'tcp', '-noreset'], { detached: true, stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    let text = '';
    const timer = setTimeout(() => reject(new Error('Xvfb did not report its display')), 10000);
    child.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve({ display: `:${text.trim()}`, group: wrapChild(child) });
      }
    });
    child.on('error', reject);
  });
}

function wrapChild(child) {
  registerGroup(child.pid);
  const group = { child, pid: child.pid, exitCode: undefined };
  group.exited = new Promise((resolve) => child.on('exit', (code, signal) => {
    group.exitCode = code ?? signal;
    resolve(group.exitCode);
  }));
  return group;
}

function startBus(env, root) {
  return new Promise((resolve, reject) => {
    const child = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'],
      { env, cwd: root, detached: true, stdio: ['ignore', 'pipe', 'ignore'] });
    let text = '';
    const timer = setTimeout(() => reject(new Error('dbus-daemon did not report its address')), 10000);
    child.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve({ address: text.trim(), group: wrapChild(child) });
      }
    });
    child.on('error', reject);
  });
}

export class Desktop {
  static async start(name) {
    const desktop = new Desktop(name);
    try {
      await desktop.#start();
    } catch (error) {
      await desktop.stop();
      throw error;
    }
    return desktop;
  }

  constructor(name) {
    this.name = name;
    this.groups = [];
    this.homes = 0;
  }

  async #start() {
    this.root = await mkdtemp(join(tmpdir(), `pagewren-e2e-${this.name}-`));
    const xvfb = await startXvfb();
    this.groups.push(xvfb.group);
    this.display = xvfb.display;
    const bus = await startBus({ ...process.env, DISPLAY: this.display }, this.root);
    this.groups.push(bus.group);
    this.bus = bus.address;
    const wmHome = join(this.root, 'wm-home');
    await mkdir(wmHome, { recursive: true });
    this.groups.push(startGroup('openbox', ['--sm-disable'], {
      env: { ...process.env, DISPLAY: this.display, HOME: wmHome, DBUS_SESSION_BUS_ADDRESS: this.bus },
      log: join(this.root, 'openbox.log'),
    }));
    await waitFor(async () => (await this.x('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'])).includes('window id'),
      'the window manager');
  }

  // A fresh HOME with its XDG folders; each app launch gets its own.
  async freshHome() {
    const home = join(this.root, `home-${++this.homes}`);
    const dirs = { HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config'),
      XDG_CACHE_HOME: join(home, 'cache') };
    for (const dir of Object.values(dirs)) await mkdir(dir, { recursive: true });
    return { ...dirs, dataDir: join(dirs.XDG_DATA_HOME, 'org.pagewren.Pagewren') };
  }

  env(home, extra = {}) {
    return {
      PATH: process.env.PATH,
      LANG: KOREAN_LOCALE,
      LC_ALL: KOREAN_LOCALE,
      DISPLAY: this.display,
      DBUS_SESSION_BUS_ADDRESS: this.bus,
      NO_AT_BRIDGE: '1',
      GTK_A11Y: 'none',
      HOME: home.HOME,
      XDG_DATA_HOME: home.XDG_DATA_HOME,
      XDG_CONFIG_HOME: home.XDG_CONFIG_HOME,
      XDG_CACHE_HOME: home.XDG_CACHE_HOME,
      XDG_RUNTIME_DIR: this.root,
      ...extra,
    };
  }

  x(command, args, options = {}) {
    return run(command, args, { ...options, env: { ...process.env, DISPLAY: this.display } });
  }

  // Top-level client windows, as the window manager lists them.
  async windows() {
    const out = await this.x('wmctrl', ['-lp']);
    return out.split('\n').filter(Boolean).map((line) => {
      const [id, desk, pid, host, ...title] = line.split(/\s+/);
      return { id: Number.parseInt(id, 16), pid: Number(pid), host, title: title.join(' ') };
    });
  }

  async geometry(id) {
    const out = await this.x('xwininfo', ['-id', String(id)]);
    const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(out)[1]);
    return { x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'),
      width: field('Width'), height: field('Height') };
  }

  async activeWindow() {
    return Number((await this.x('xdotool', ['getactivewindow'])).trim());
  }

  async activate(id) {
    await this.x('xdotool', ['windowactivate', '--sync', String(id)]);
  }

  async key(...keys) {
    for (const key of keys) {
      await this.x('xdotool', ['key', '--clearmodifiers', key]);
      await sleep(120);
    }
  }

  async type(text) {
    await this.x('xdotool', ['type', '--delay', '60', text]);
  }

  // A real close request: the window manager sends WM_DELETE_WINDOW.
  async closeWindow(id) {
    await this.x('wmctrl', ['-i', '-c', `0x${id.toString(16)}`]);
  }

  async screenshot(name) {
    const dir = await screenshotDir();
    const file = join(dir, `${name}.png`);
    await this.x('import', ['-window', 'root', file]);
    return file;
  }

  async stop() {
    for (const group of this.groups.reverse()) await stopGroup(group, 2000);
    this.groups = [];
    if (this.root) await rm(this.root, { recursive: true, force: true });
  }
}
