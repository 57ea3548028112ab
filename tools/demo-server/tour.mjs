#!/usr/bin/env node
// A guided tour of the feed page's "Ligações" section for the demo without a display: through
// the web engine's DevTools endpoint it clicks each link and button as a user would (the
// clicks carry a user gesture), says what should happen and checks what did, and finally
// clicks the notification it asked for by sending the notification daemon's ActionInvoked
// signal on the demo's own session bus.
//
//   node --experimental-websocket tools/demo-server/tour.mjs <devtools port> <notification log>
//
// Needs a WebSocket client in Node (built in from Node 22, behind the flag above in Node 20).

import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

const [devtoolsPort, notificationLog] = process.argv.slice(2);
const say = (text) => console.log(`demo: tour: ${text}`);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function pages() {
  const res = await fetch(`http://127.0.0.1:${devtoolsPort}/json/list`);
  return (await res.json()).filter((t) => t.type === 'page');
}

async function waitForFeed() {
  for (let i = 0; i < 60; i++) {
    try {
      const feed = (await pages()).find((p) => new URL(p.url).pathname === '/feed');
      if (feed) return feed;
    } catch {
      // the endpoint is not up yet
    }
    await sleep(500);
  }
  throw new Error('the feed page did not appear');
}

function connect(url) {
  const socket = new WebSocket(url);
  const waiting = new Map();
  let next = 1;
  socket.onmessage = (event) => {
    const message = JSON.parse(event.data);
    const entry = waiting.get(message.id);
    if (!entry) return;
    waiting.delete(message.id);
    if (message.error) entry.reject(new Error(message.error.message));
    else entry.resolve(message.result);
  };
  const call = (method, params = {}) => new Promise((resolve, reject) => {
    const id = next++;
    waiting.set(id, { resolve, reject });
    socket.send(JSON.stringify({ id, method, params }));
  });
  return new Promise((resolve, reject) => {
    socket.onopen = () => resolve({ call, close: () => socket.close() });
    socket.onerror = () => reject(new Error(`cannot connect to ${url}`));
  });
}

async function main() {
  if (typeof WebSocket !== 'function') {
    say('skipped: this Node has no WebSocket client');
    return;
  }
  const feed = await waitForFeed();
  const page = await connect(feed.webSocketDebuggerUrl);
  const evaluate = async (expression) => {
    const r = await page.call('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true, userGesture: true });
    if (r.exceptionDetails) throw new Error(r.exceptionDetails.exception?.description || r.exceptionDetails.text);
    return r.result.value;
  };
  const click = (id) => evaluate(`document.getElementById(${JSON.stringify(id)}).click()`);
  const where = () => evaluate('location.href');
  const status = () => evaluate("document.getElementById('ligacoes-estado').textContent");

  await sleep(2000);
  await evaluate("document.getElementById('ligacoes').scrollIntoView({ block: 'center' })");
  say('the feed page, scrolled to its "Ligações" section');
  await sleep(3000);

  say('clicking the link to https://www.example.com/ (another site: the default browser)');
  await click('ligacoes-externa');
  await sleep(2500);
  say(`the window stayed on ${await where()}`);

  say('clicking the mailto: link (the mail program)');
  await click('ligacoes-correio');
  await sleep(2500);

  const before = (await pages()).length;
  say('clicking the link to /feed with target "_blank" (this server: a secondary window)');
  await click('ligacoes-nova-janela');
  await sleep(4000);
  const after = await pages();
  say(after.length > before
    ? `a secondary window opened (${after.length} pages now): ${after.map((p) => p.url).join(', ')}`
    : 'no secondary window appeared');

  say('clicking the button that calls window.open on https://www.example.com/ (the default browser)');
  await click('ligacoes-abrir-externa');
  await sleep(2500);

  await evaluate('window.scrollTo(0, document.body.scrollHeight)');
  say('clicking the button that notifies with the link "/feed#publicacoes"');
  await click('ligacoes-notificar');
  await sleep(2500);
  const shown = readFileSync(notificationLog, 'utf8').split('\n').filter((l) => / Notify /.test(l)).length;
  if (shown > 0) {
    say(`clicking notification ${shown} on the desktop`);
    execFileSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.Notifications',
      '--object-path', '/org/freedesktop/Notifications', '--method', 'org.freedesktop.DBus.Mock.EmitSignal',
      'org.freedesktop.Notifications', 'ActionInvoked', 'us', `[<uint32 ${shown}>, <'default'>]`],
    { stdio: 'ignore' });
    await sleep(3000);
    say(`the page hook followed it: ${await where()} (${await status()})`);
  } else {
    say('no notification was shown');
  }
  page.close();
}

main().catch((e) => {
  say(`stopped: ${e.message}`);
}).finally(() => process.exit(0));
