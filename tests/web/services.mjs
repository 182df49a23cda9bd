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

export async function startRoomServer(bin, args = []) {
  const c = new Child(bin, ['--bind', '127.0.0.1', '--port', '0', ...args]);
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

// A private Redis store on a free loopback port (a temporary folder, nothing saved) and
// quellmir-server nodes sharing it: the cluster case. None when redis-server is not installed.
export async function startCluster(bin, nodes) {
  const fs = await import('node:fs');
  const os = await import('node:os');
  const path = await import('node:path');
  const net = await import('node:net');
  const redisBin = (process.env.PATH || '/usr/bin').split(':').map((d) => path.join(d, 'redis-server'))
    .find((p) => { try { fs.accessSync(p, fs.constants.X_OK); return true; } catch { return false; } });
  if (!redisBin) return null;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quellmir-cluster-'));
  const secret = path.join(dir, 'secret');
  fs.writeFileSync(secret, 'the secret of this test cluster\n', { mode: 0o600 });
  const port = await new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
  });
  const redis = new Child(redisBin, ['--port', String(port), '--bind', '127.0.0.1', '--dir', dir, '--save', '',
                                     '--appendonly', 'no']);
  await redis.waitFor(/Ready to accept connections/);
  const started = { redis, nodes: {} };
  for (const [id, extra] of Object.entries(nodes)) {
    const c = new Child(bin, ['--bind', '127.0.0.1', '--port', '0', '--cluster', `redis://127.0.0.1:${port}`,
                              '--public-address', 'ws://127.0.0.1:0/', '--node-id', id, '--cluster-secret-file', secret,
                              '--cluster-heartbeat-ms', '100', '--cluster-expiry-ms', '1500', ...extra]);
    const line = await c.waitFor(/listening on 127\.0\.0\.1:\d+/);
    c.port = Number(/:(\d+)/.exec(line.slice(line.indexOf('listening on')))[1]);
    c.address = `ws://127.0.0.1:${c.port}`;
    started.nodes[id] = c;
  }
  // Every node has heard of every other before a player comes.
  const count = Object.keys(nodes).length;
  for (const c of Object.values(started.nodes)) {
    const end = Date.now() + kPatience;
    for (;;) {
      const page = await (await fetch(`http://127.0.0.1:${c.port}/metrics`)).text();
      if (page.includes(`\nquellmir_cluster_nodes ${count}\n`)) break;
      if (Date.now() > end) throw new Error(`a node never saw ${count} nodes:\n${c.lines.join('\n')}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  started.stop = async () => {
    for (const c of Object.values(started.nodes)) await c.stop();
    await redis.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  };
  return started;
}
