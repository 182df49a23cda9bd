// The real programs beside the browser: quellmir-server on a port of its choosing and
// headless clients, each a child process of the test that is stopped by its own id.
import { spawn } from 'node:child_process';

import { kPatience } from './patience.mjs';

class Child {
  constructor(bin, args, env = {}) {
    this.lines = [];
    this.proc = spawn(bin, args, { stdio: ['pipe', 'pipe', 'pipe'], env: { ...process.env, ...env } });
    let rest = '';
    const take = (d) => {
      rest += d;
      const parts = rest.split('\n');
      rest = parts.pop();
      this.lines.push(...parts);
    };
    this.proc.stdout.on('data', take);
    this.proc.stderr.on('data', take);
    this.exited = new Promise((r) => this.proc.on('exit', r));
  }

  // The first output line matching `re` (waiting up to `timeout` ms for it).
  async waitFor(re, timeout = kPatience) {
    const end = Date.now() + timeout;
    for (;;) {
      const hit = this.lines.find((l) => re.test(l));
      if (hit) return hit;
      if (Date.now() > end) throw new Error(`no line matching ${re}; output so far:\n${this.lines.slice(-40).join('\n')}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  }

  async stop() {
    if (this.proc.exitCode === null && this.proc.signalCode === null) {
      this.proc.stdin.end();
      this.proc.kill('SIGTERM');
      const t = setTimeout(() => this.proc.kill('SIGKILL'), 5000);
      await this.exited;
      clearTimeout(t);
    }
  }
}

// The test relay in front of a room server: the page connects to it, and cut() drops that
// connection on both sides (the browser and the server each keep running) until resume().
export async function startRelay(bin, targetPort) {
  const c = new Child(bin, [String(targetPort)]);
  const line = await c.waitFor(/^relay: listening on 127\.0\.0\.1:\d+/);
  c.port = Number(/:(\d+)$/.exec(line)[1]);
  c.address = `ws://127.0.0.1:${c.port}`;
  const command = async (word, answer) => {
    const seen = c.lines.filter((l) => l === answer).length;
    c.proc.stdin.write(`${word}\n`);
    const end = Date.now() + kPatience;
    while (c.lines.filter((l) => l === answer).length <= seen) {
      if (Date.now() > end) throw new Error(`the relay did not answer "${word}"`);
      await new Promise((r) => setTimeout(r, 20));
    }
  };
  c.cut = () => command('cut', 'relay: cut');
  c.resume = () => command('resume', 'relay: resumed');
  return c;
}

export async function startRoomServer(bin) {
  const c = new Child(bin, ['--bind', '127.0.0.1', '--port', '0']);
  const line = await c.waitFor(/listening on 127\.0\.0\.1:\d+/);
  c.port = Number(/:(\d+)/.exec(line.slice(line.indexOf('listening on')))[1]);
  c.address = `ws://127.0.0.1:${c.port}`;
  return c;
}

// A headless client in real time; it runs until stop() closes its input.
export function startHeadless(bin, args, env = {}) {
  return new Child(bin, args, env);
}

export async function startLeaderboard(bin, db, args = []) {
  const c = new Child(bin, ['--bind', '127.0.0.1', '--port', '0', '--db', db, ...args]);
  const line = await c.waitFor(/listening on 127\.0\.0\.1:\d+/);
  c.port = Number(/127\.0\.0\.1:(\d+)/.exec(line)[1]);
  c.address = `http://127.0.0.1:${c.port}`;
  return c;
}
