// Starts Debian's Chromium with the switch list the bench gives (the same list Gridscope builds) and
// waits for its DevTools endpoint, as Gridscope does: polling /json/version on the loopback port.
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const http = require('http');

function jsonVersion(port) {
  return new Promise((resolve) => {
    const req = http.get({ host: '127.0.0.1', port, path: '/json/version', timeout: 1000 }, (res) => {
      let body = '';
      res.on('data', (d) => { body += d; });
      res.on('end', () => { try { resolve(JSON.parse(body)); } catch { resolve(null); } });
    });
    req.on('error', () => resolve(null));
    req.on('timeout', () => { req.destroy(); resolve(null); });
  });
}

async function launch(job) {
  const log = fs.openSync(job.browserLog, 'a');
  const t0 = Date.now();
  const proc = spawn(job.chromium, job.args, { stdio: ['ignore', log, log] });
  const exited = new Promise((resolve) => proc.on('exit', resolve));
  for (;;) {
    const v = await jsonVersion(job.port);
    if (v && v.webSocketDebuggerUrl) {
      return { proc, exited, wsUrl: v.webSocketDebuggerUrl, startMs: Date.now() - t0, t0 };
    }
    if (proc.exitCode !== null) throw new Error('chromium exited during start-up');
    if (Date.now() - t0 > 15000) throw new Error('no DevTools endpoint after 15 s');
    await new Promise((r) => setTimeout(r, 10));
  }
}

// Runs walk(browser) and reports the browser's start time on stdout for the orchestrator.
async function main(walk) {
  const job = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
  const browser = await launch(job);
  const walkStart = Date.now();
  try {
    await walk(job, browser);
  } catch (e) {
    try { browser.proc.kill('SIGKILL'); } catch {}
    throw e;
  }
  const closeStart = Date.now();
  const killer = setTimeout(() => browser.proc.kill('SIGKILL'), 10000);
  await browser.exited;
  clearTimeout(killer);
  const report = { browserStartMs: browser.startMs, walkMs: closeStart - walkStart, closeMs: Date.now() - closeStart,
                   attachedMs: browser.attachedMs };
  process.stdout.write(JSON.stringify(report) + '\n');
}

module.exports = { main };
