#!/usr/bin/env node
// The organisation's web application, played on loopback for the demo: a login form whose
// POST sets a persistent session cookie, and a feed page built from sections
// (pages/feed-*.html, in name order). Its certificate authority and server certificate are
// made with openssl on first run in .state/ (never committed); the demo's throwaway NSS
// database trusts that authority, so the shell checks the certificate as usual.
//
// With --release FILE it also plays the organisation's update server: /latest.json offers
// FILE as release --release-version (0.3.3) for Linux, signed at start with the minisign
// secret key --update-key (default .state/update.key, made by scripts/demo with
// `minisign -G -W`). Once the package has been downloaded in full, /latest.json answers 204
// (no update), so that the restarted shell does not install the same release again.
//
//   node tools/demo-server/server.mjs [--port 47443] [--host app.ruvia.example] [--state DIR]
//        [--release FILE [--release-version 0.3.3] [--update-key FILE]]
//
// Prints "ruvia-demo-server: listening on 127.0.0.1:<port>" once it accepts connections.

import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { createReadStream, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const port = Number(option('port', '47443'));
const hostName = option('host', 'app.ruvia.example');
const stateDir = option('state', join(here, '.state'));
const pagesDir = join(here, 'pages');
const sessionCookie = 'ruvia_sessao';
const sessionMaxAgeSeconds = 30 * 24 * 3600;
const maxBodyBytes = 16 * 1024;
const releaseFile = option('release', '');
const releaseVersion = option('release-version', '0.3.3');
const updateKey = option('update-key', join(stateDir, 'update.key'));

// ---- certificates ------------------------------------------------------------------------

function openssl(args) {
  execFileSync('openssl', args, { cwd: stateDir, stdio: ['ignore', 'ignore', 'pipe'] });
}

function certificateValidForADay(pem) {
  try {
    execFileSync('openssl', ['x509', '-checkend', '86400', '-noout', '-in', pem], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

function ensureCertificates() {
  mkdirSync(stateDir, { recursive: true, mode: 0o700 });
  const ca = join(stateDir, 'ca.pem');
  const cert = join(stateDir, 'server.pem');
  const key = join(stateDir, 'server.key');
  const hostFile = join(stateDir, 'server.host');
  const sameHost = existsSync(hostFile) && readFileSync(hostFile, 'utf8') === hostName;
  if (sameHost && existsSync(key) && certificateValidForADay(ca) && certificateValidForADay(cert)) {
    return { ca, cert, key };
  }
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  openssl(['req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '30',
    '-subj', '/CN=RUVIA demo authority',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign']);
  openssl(['req', ...ec, '-keyout', 'server.key', '-out', 'server.csr', '-subj', `/CN=${hostName}`]);
  writeFileSync(join(stateDir, 'server.ext'),
    'basicConstraints=critical,CA:FALSE\n' +
    'keyUsage=critical,digitalSignature,keyEncipherment\n' +
    'extendedKeyUsage=serverAuth\n' +
    `subjectAltName=DNS:${hostName},DNS:localhost,IP:127.0.0.1\n`);
  openssl(['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
    '-out', 'server.pem', '-days', '29', '-extfile', 'server.ext']);
  writeFileSync(hostFile, hostName);
  return { ca, cert, key };
}

// ---- release ------------------------------------------------------------------------------

// The signature is the minisign signature file itself, base64-encoded, as the manifest carries
// it. The trusted comment names the version, so a manifest that announced another version for
// this package would be refused by the shell.
function signRelease() {
  if (!releaseFile) return null;
  const work = mkdtempSync(join(tmpdir(), 'ruvia-demo-release-'));
  try {
    const sig = join(work, 'package.minisig');
    const comment = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:${basename(releaseFile)}\tversion:${releaseVersion}`;
    execFileSync('minisign', ['-S', '-s', updateKey, '-m', releaseFile, '-x', sig, '-t', comment],
      { stdio: ['ignore', 'ignore', 'pipe'] });
    return {
      path: releaseFile,
      name: basename(releaseFile),
      size: statSync(releaseFile).size,
      signature: readFileSync(sig).toString('base64'),
      pubDate: new Date().toISOString().replace(/\.\d{3}Z$/, 'Z'),
      downloaded: false,
    };
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

function manifest(release) {
  const entry = {
    url: `https://127.0.0.1:${server.address().port}/releases/${encodeURIComponent(release.name)}`,
    signature: release.signature,
  };
  return JSON.stringify({
    version: releaseVersion,
    notes: 'Versão de demonstração: o mesmo programa, para mostrar a actualização.',
    pub_date: release.pubDate,
    platforms: { 'linux-x86_64-appimage': entry, 'linux-x86_64': entry },
  }, null, 2);
}

function sendManifest(res, release) {
  if (!release) return send(res, 404, page('not-found.html'));
  if (release.downloaded) {
    console.log('ruvia-demo-server: /latest.json asked: no update (204), the release was already downloaded');
    res.writeHead(204, { 'Cache-Control': 'no-store' });
    return res.end();
  }
  console.log(`ruvia-demo-server: /latest.json asked: offering ${releaseVersion}`);
  return send(res, 200, manifest(release), { 'Content-Type': 'application/json' });
}

function sendPackage(res, release) {
  console.log(`ruvia-demo-server: package ${release.name} (${release.size} bytes) asked`);
  res.writeHead(200, {
    'Content-Type': 'application/octet-stream',
    'Content-Length': String(release.size),
    'Cache-Control': 'no-store',
  });
  res.on('finish', () => {
    release.downloaded = true;
    console.log(`ruvia-demo-server: package ${release.name} sent in full; /latest.json now answers 204`);
  });
  createReadStream(release.path).pipe(res);
}

// ---- sessions ----------------------------------------------------------------------------

const sessionsFile = join(stateDir, 'sessions.json');
let sessions = {};
function loadSessions() {
  try {
    sessions = JSON.parse(readFileSync(sessionsFile, 'utf8'));
  } catch {
    sessions = {};
  }
}
function saveSessions() {
  writeFileSync(sessionsFile, JSON.stringify(sessions), { mode: 0o600 });
}

function cookies(req) {
  const out = {};
  for (const part of (req.headers.cookie || '').split(';')) {
    const eq = part.indexOf('=');
    if (eq > 0) out[part.slice(0, eq).trim()] = part.slice(eq + 1).trim();
  }
  return out;
}

function currentUser(req) {
  const id = cookies(req)[sessionCookie];
  const s = id && Object.prototype.hasOwnProperty.call(sessions, id) ? sessions[id] : null;
  return s && s.expires > Date.now() ? s.user : null;
}

// ---- pages -------------------------------------------------------------------------------

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
}

function page(name, values = {}) {
  let html = readFileSync(join(pagesDir, name), 'utf8');
  if (name === 'feed.html') {
    // Sections are separate files so that features can add theirs without touching the rest.
    const sections = readdirSync(pagesDir).filter((f) => /^feed-[a-z0-9-]+\.html$/.test(f)).sort();
    html = html.replace('<!-- sections -->', sections.map((f) => readFileSync(join(pagesDir, f), 'utf8')).join('\n'));
  }
  return html.replace(/\{\{(\w+)\}\}/g, (_, key) => escapeHtml(values[key] ?? ''));
}

function send(res, status, body, headers = {}) {
  res.writeHead(status, {
    'Content-Type': 'text/html; charset=utf-8',
    'Cache-Control': 'no-store',
    'X-Content-Type-Options': 'nosniff',
    ...headers,
  });
  res.end(body);
}

function redirect(res, location, headers = {}) {
  send(res, 303, '', { Location: location, ...headers });
}

function readForm(req) {
  return new Promise((resolve, reject) => {
    let size = 0;
    const chunks = [];
    req.on('data', (c) => {
      size += c.length;
      if (size > maxBodyBytes) {
        reject(new Error('body too large'));
        req.destroy();
        return;
      }
      chunks.push(c);
    });
    req.on('end', () => resolve(new URLSearchParams(Buffer.concat(chunks).toString('utf8'))));
    req.on('error', reject);
  });
}

async function handle(req, res) {
  const url = new URL(req.url, `https://${hostName}`);
  const user = currentUser(req);
  const route = `${req.method} ${url.pathname}`;
  switch (route) {
    case 'GET /':
    case 'HEAD /':
      return redirect(res, user ? '/feed' : '/login');
    case 'GET /login':
      return user ? redirect(res, '/feed') : send(res, 200, page('login.html', { error: '' }));
    case 'POST /login': {
      const form = await readForm(req);
      const name = (form.get('utilizador') || '').trim().slice(0, 64);
      if (!name) {
        return send(res, 400, page('login.html', { error: 'Indique o nome de utilizador.' }));
      }
      const id = randomBytes(24).toString('base64url');
      sessions[id] = { user: name, expires: Date.now() + sessionMaxAgeSeconds * 1000 };
      saveSessions();
      return redirect(res, '/feed', {
        'Set-Cookie': `${sessionCookie}=${id}; Max-Age=${sessionMaxAgeSeconds}; Path=/; Secure; HttpOnly; SameSite=Lax`,
      });
    }
    case 'POST /logout': {
      const id = cookies(req)[sessionCookie];
      if (id && Object.prototype.hasOwnProperty.call(sessions, id)) {
        delete sessions[id];
        saveSessions();
      }
      return redirect(res, '/login', { 'Set-Cookie': `${sessionCookie}=; Max-Age=0; Path=/; Secure; HttpOnly; SameSite=Lax` });
    }
    case 'GET /feed':
      return user ? send(res, 200, page('feed.html', { user })) : redirect(res, '/login');
    case 'GET /latest.json':
      return sendManifest(res, release);
    default:
      if (release && req.method === 'GET' && url.pathname === `/releases/${encodeURIComponent(release.name)}`) {
        return sendPackage(res, release);
      }
      return send(res, 404, page('not-found.html'));
  }
}

const tls = ensureCertificates();
// --prepare: make (or renew) the authority and certificate, then end; the demo shell's build
// trusts that authority for its update checks.
if (process.argv.includes('--prepare')) {
  process.exit(0);
}
loadSessions();
const release = signRelease();
const server = createServer({ cert: readFileSync(tls.cert), key: readFileSync(tls.key) }, (req, res) => {
  handle(req, res).catch((e) => {
    if (!res.headersSent) send(res, 400, escapeHtml(e.message));
  });
});
server.listen(port, '127.0.0.1', () => {
  console.log(`ruvia-demo-server: listening on 127.0.0.1:${server.address().port}`);
  console.log(`ruvia-demo-server: certificate authority ${tls.ca}`);
  if (release) {
    console.log(`ruvia-demo-server: release ${releaseVersion} at https://127.0.0.1:${server.address().port}/latest.json`);
  }
});
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => {
    server.close(() => process.exit(0));
    server.closeAllConnections();
  });
}
