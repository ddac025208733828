// Child processes in their own process groups, so that a stop takes every
// process they started with them.
import { spawn, execFile } from 'node:child_process';
import { appendFileSync, createWriteStream } from 'node:fs';

const live = new Set();

// Every process group is also written to the runner's list, so that the
// runner can end them should this process die without cleaning up.
export function registerGroup(pid) {
  if (pid && process.env.PAGEWREN_E2E_GROUPS) appendFileSync(process.env.PAGEWREN_E2E_GROUPS, `${pid}\n`);
}


export function startGroup(command, args = [], { env = process.env, cwd, log } = {}) {
  const child = spawn(command, args, {
    env,
    cwd,
    detached: true,
    stdio: ['ignore', log ? 'pipe' : 'ignore', log ? 'pipe' : 'ignore'],
  });
  if (log) {
    const out = createWriteStream(log, { flags: 'a' });
    child.stdout.pipe(out);
    child.stderr.pipe(out);
  }
  const group = {
    child,
    pid: child.pid,
    exitCode: undefined,
    exited: new Promise((resolve) => {
      child.on('exit', (code, signal) => {
        group.exitCode = code ?? signal;
        live.delete(group);
        resolve(group.exitCode);
      });
      child.on('error', (error) => {
        group.exitCode = error.code;
        live.delete(group);
        resolve(group.exitCode);
      });
    }),
    stop: (grace = 3000) => stopGroup(group, grace),
  };
  live.add(group);
  registerGroup(child.pid);
  return group;
}

function signalGroup(pid, signal) {
  try {
    process.kill(-pid, signal);
  } catch {
    // Already gone.
  }
}

export async function stopGroup(group, grace = 3000) {
  if (!group?.pid) return;
  signalGroup(group.pid, 'SIGTERM');
  const timer = new Promise((resolve) => setTimeout(resolve, grace, 'timeout'));
  if (group.exitCode === undefined && (await Promise.race([group.exited, timer])) === 'timeout') {
    signalGroup(group.pid, 'SIGKILL');
    await group.exited;
  }
  // Grandchildren that outlived the leader are still in the group.
  signalGroup(group.pid, 'SIGKILL');
}

// Last resort when the runner is interrupted: nothing we started survives.
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => {
    for (const group of live) signalGroup(group.pid, 'SIGKILL');
    process.exit(130);
  });
}
process.on('exit', () => {
  for (const group of live) signalGroup(group.pid, 'SIGKILL');
});

// Runs a command to its end and answers its output; fails with its stderr.
export function run(command, args = [], { env = process.env, cwd, timeout = 20000, input } = {}) {
  return new Promise((resolve, reject) => {
    const child = execFile(command, args, { env, cwd, timeout, maxBuffer: 16 << 20 }, (error, stdout, stderr) => {
      if (error) {
        error.message = `${command} ${args.join(' ')}: ${error.message}\n${stderr}`;
        reject(error);
      } else {
        resolve(stdout);
      }
    });
    if (input !== undefined) child.stdin.end(input);
  });
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `probe` until it answers something truthy; fails with `what`.
export async function waitFor(probe, what, { timeout = 15000, interval = 150 } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
      last = value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) {
      const detail = last instanceof Error ? last.message : JSON.stringify(last);
      throw new Error(`timed out after ${timeout} ms waiting for ${what} (last: ${detail})`);
    }
    await sleep(interval);
  }
}
