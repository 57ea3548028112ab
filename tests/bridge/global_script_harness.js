// Runs the global script interface in node against a recording stand-in for the platform's
// __RUVIA_INTERNALS__, and checks what pages rely on. Usage: node harness.js <dir>, where dir
// holds script-0.js … script-4.js and delivery.js (a delivery as the bootstrap hands it over for
// listener id 1 of event "feed:new"). Prints "ok" and exits 0 on success.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const dir = process.argv[2];
const calls = [];
let nextId = 1;
globalThis.window = globalThis;
window.__RUVIA_INTERNALS__ = {
  invoke(command, args) {
    calls.push({ command, args: args === undefined ? undefined : JSON.parse(JSON.stringify(args)) });
    if (command === 'plugin:event|listen') return Promise.resolve(nextId++);
    if (command === 'server_url') return Promise.resolve('https://app.ruvia.example');
    if (command.startsWith('plugin:updater')) return Promise.reject('Command ' + command + ' not allowed by ACL');
    return Promise.resolve(null);
  },
};

const scripts = [0, 1, 2, 3, 4].map((i) => fs.readFileSync(path.join(dir, `script-${i}.js`), 'utf8'));
const runAll = () => scripts.forEach((s, i) => vm.runInThisContext(s, { filename: `script-${i}.js` }));

(async () => {
  runAll();
  const ruvia = window.__RUVIA__;
  assert.equal(typeof ruvia.core.invoke, 'function');
  const first = ruvia;
  runAll(); // a second injection into the same document changes nothing
  assert.equal(window.__RUVIA__, first);

  assert.equal(await ruvia.core.invoke('server_url'), 'https://app.ruvia.example');
  assert.deepEqual(calls.pop(), { command: 'server_url', args: undefined });
  await ruvia.core.invoke('set_unread', { count: 3 });
  assert.deepEqual(calls.pop(), { command: 'set_unread', args: { count: 3 } });
  await assert.rejects(ruvia.updater.check(), (e) => e === 'Command plugin:updater|check not allowed by ACL');

  // events
  calls.length = 0;
  const seen = [];
  const unlisten = await ruvia.event.listen('feed:new', (e) => seen.push(e));
  assert.deepEqual(calls.pop(), { command: 'plugin:event|listen', args: { event: 'feed:new' } });
  assert.equal(typeof unlisten, 'function');
  vm.runInThisContext(fs.readFileSync(path.join(dir, 'delivery.js'), 'utf8'));
  // Every key of the payload arrives as an own key, "__proto__" too, and a lone surrogate as is.
  const delivered = seen[0].payload;
  assert.ok(Object.prototype.hasOwnProperty.call(delivered, '__proto__'));
  assert.deepEqual(Object.getOwnPropertyDescriptor(delivered, '__proto__').value, { x: 1 });
  assert.equal(Object.getPrototypeOf(delivered), Object.prototype);
  assert.equal(delivered.lone, '\ud83d');
  delete delivered['__proto__'];
  delete delivered.lone;
  assert.deepEqual(seen, [{ event: 'feed:new', id: 1, payload: { n: 4, text: 'olá\u2028' } }]);
  // A delivery for another event reaches nobody.
  window.__RUVIA_DELIVER_EVENT__({ event: 'other', ids: [1], payload: 1 });
  assert.equal(seen.length, 1);
  assert.equal(calls.length, 0);
  // An id of an earlier document of this window reaches nobody and is removed on the host…
  window.__RUVIA_DELIVER_EVENT__({ event: 'feed:new', ids: [99, 1], payload: 5 });
  assert.deepEqual(seen.map((e) => e.payload), [{ n: 4, text: 'olá\u2028' }, 5]);
  assert.deepEqual(calls.pop(), { command: 'plugin:event|unlisten', args: { event: 'feed:new', id: 99 } });
  // …but not while a listen call is on its way (the id may be the one it is about to get).
  const pending = ruvia.event.listen('feed:new', () => {});
  window.__RUVIA_DELIVER_EVENT__({ event: 'feed:new', ids: [98], payload: 6 });
  const stopPending = await pending;
  assert.deepEqual(calls.pop(), { command: 'plugin:event|listen', args: { event: 'feed:new' } });
  assert.equal(calls.length, 0);
  await stopPending();
  calls.pop();
  await unlisten();
  assert.deepEqual(calls.pop(), { command: 'plugin:event|unlisten', args: { event: 'feed:new', id: 1 } });
  // An id this document removed itself reaches nobody.
  window.__RUVIA_DELIVER_EVENT__({ event: 'feed:new', ids: [1], payload: 2 });
  assert.equal(seen.length, 2);
  calls.length = 0;

  const onceSeen = [];
  await ruvia.event.once('ping', (e) => onceSeen.push(e.payload));
  window.__RUVIA_DELIVER_EVENT__({ event: 'ping', ids: [3], payload: 'a' });
  window.__RUVIA_DELIVER_EVENT__({ event: 'ping', ids: [3], payload: 'b' });
  assert.deepEqual(onceSeen, ['a']);
  assert.deepEqual(calls.pop(), { command: 'plugin:event|unlisten', args: { event: 'ping', id: 3 } });

  // A throwing handler does not stop the others.
  const after = [];
  await ruvia.event.listen('boom', () => { throw new Error('page fault'); });
  await ruvia.event.listen('boom', (e) => after.push(e.id));
  const uncaught = new Promise((resolve) => process.once('uncaughtException', resolve));
  window.__RUVIA_DELIVER_EVENT__({ event: 'boom', ids: [4, 5], payload: null });
  assert.deepEqual(after, [5]);
  assert.equal((await uncaught).message, 'page fault');

  await assert.rejects(ruvia.event.listen('x', 'not a function'));
  await ruvia.event.emit('feed:new', { a: 1 });
  assert.deepEqual(calls.pop(), { command: 'plugin:event|emit', args: { event: 'feed:new', payload: { a: 1 } } });
  await ruvia.event.emitTo('main', 'feed:new');
  assert.deepEqual(calls.pop(), { command: 'plugin:event|emit_to', args: { target: 'main', event: 'feed:new' } });
  assert.equal(ruvia.event.emit_to, ruvia.event.emitTo);

  // facilities and plug-ins: one function per command, camel-cased
  await ruvia.window.setTitle({ title: 'x' });
  assert.deepEqual(calls.pop(), { command: 'plugin:window|set_title', args: { title: 'x' } });
  await ruvia.app.version();
  assert.deepEqual(calls.pop(), { command: 'plugin:app|version', args: {} });
  await ruvia.notification.notify({ title: 't' });
  assert.deepEqual(calls.pop(), { command: 'plugin:notification|notify', args: { title: 't' } });
  await ruvia.opener.openUrl({ url: 'https://example.org/' });
  assert.deepEqual(calls.pop(), { command: 'plugin:opener|open_url', args: { url: 'https://example.org/' } });
  await ruvia.autostart.enable();
  assert.deepEqual(calls.pop(), { command: 'plugin:autostart|enable', args: {} });
  for (const name of ['app', 'image', 'menu', 'path', 'resources', 'tray', 'webview', 'window',
                      'autostart', 'notification', 'opener', 'updater']) {
    assert.equal(typeof ruvia[name], 'object', name);
  }

  // The delivery hook cannot be replaced by the page.
  const hook = window.__RUVIA_DELIVER_EVENT__;
  try { window.__RUVIA_DELIVER_EVENT__ = () => {}; } catch (_) { /* strict mode elsewhere */ }
  assert.equal(window.__RUVIA_DELIVER_EVENT__, hook);

  // Without the platform's bridge (never the case in a top frame) calls reject, never throw.
  delete window.__RUVIA_INTERNALS__;
  await assert.rejects(ruvia.core.invoke('notify', {}), (e) => e === 'Command notify not allowed by ACL');

  console.log('ok');
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
