// The floor: the least any CDP client can do for the job — attach to the page, then for each
// address navigate and wait for the load event. Nothing is read from the page.
'use strict';
const WebSocket = require('ws');
const { main } = require('./browser');

function client(url) {
  const ws = new WebSocket(url, { perMessageDeflate: false, maxPayload: 512 * 1024 * 1024 });
  let nextId = 1;
  const pending = new Map();
  const listeners = [];
  ws.on('message', (data) => {
    const msg = JSON.parse(data.toString());
    if (msg.id !== undefined && pending.has(msg.id)) {
      pending.get(msg.id)(msg);
      pending.delete(msg.id);
    } else if (msg.method) {
      for (const l of listeners.slice()) l(msg);
    }
  });
  const send = (method, params = {}, sessionId) => new Promise((resolve) => {
    const id = nextId++;
    pending.set(id, resolve);
    const m = { id, method, params };
    if (sessionId) m.sessionId = sessionId;
    ws.send(JSON.stringify(m));
  });
  const once = (pred) => new Promise((resolve) => {
    const l = (msg) => { if (pred(msg)) { listeners.splice(listeners.indexOf(l), 1); resolve(msg); } };
    listeners.push(l);
  });
  const opened = new Promise((resolve, reject) => { ws.on('open', resolve); ws.on('error', reject); });
  return { ws, send, once, opened };
}

main(async (job, b) => {
  const c = client(b.wsUrl);
  await c.opened;
  let target;
  while (!target) {  // the start page's target may come a moment after the endpoint
    const { result } = await c.send('Target.getTargets');
    target = result.targetInfos.find((t) => t.type === 'page');
    if (!target) await new Promise((r) => setTimeout(r, 10));
  }
  const attached = await c.send('Target.attachToTarget', { targetId: target.targetId, flatten: true });
  const sessionId = attached.result.sessionId;
  await c.send('Page.enable', {}, sessionId);
  b.attachedMs = Date.now() - b.t0;
  for (const url of job.urls) {
    const loaded = c.once((m) => m.method === 'Page.loadEventFired' && m.sessionId === sessionId);
    await c.send('Page.navigate', { url }, sessionId);
    await loaded;
  }
  c.send('Browser.close');
}).then(() => process.exit(0), (e) => { console.error(e); process.exit(1); });
