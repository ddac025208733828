// A window's page ended from outside: its web process killed, as a crash.
import { readdir, readFile } from 'node:fs/promises';
import { waitFor } from './process.js';

// The web processes the program started (WebKit's network process is another name).
export async function webProcesses(pid) {
  const found = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, 'utf8').catch(() => '');
    const match = /^\d+ \((.*)\) \S+ (\d+)/s.exec(stat);
    if (match && Number(match[2]) === pid && match[1].startsWith('WebKitWebProces')) found.push(Number(entry));
  }
  return found;
}

// The one web process that appeared since `before` was taken.
export async function newWebProcess(app, before, what, options = {}) {
  return waitFor(async () => {
    const fresh = (await webProcesses(app.process.pid)).filter((p) => !before.includes(p));
    return fresh.length === 1 && fresh[0];
  }, what, options);
}

// Kills the page's web process; gives the process that replaces it, or null
// when none comes within `wait` ms. `others` are the other windows' processes.
export async function killPage(app, victim, others, { wait = 15000 } = {}) {
  process.kill(victim, 'SIGKILL');
  try {
    return await newWebProcess(app, [victim, ...others], 'a new web process for the reloaded page', { timeout: wait });
  } catch {
    return null;
  }
}

// The X window that a dialog is transient for, or null.
export async function transientFor(desktop, id) {
  const out = await desktop.x('xprop', ['-id', String(id), 'WM_TRANSIENT_FOR']);
  const match = /window id # (0x[0-9a-f]+)/i.exec(out);
  return match ? Number.parseInt(match[1], 16) : null;
}

// Presses the notice's one button (it is the default: Return).
export async function dismiss(desktop, notice) {
  await desktop.activate(notice.id);
  await desktop.key('Return');
}
