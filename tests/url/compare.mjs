// Differential test: every corpus input goes through the C++ parser (the dumper given as the
// first argument) and through Node's URL; every field and the failure/success outcome must agree.
// A corpus entry may carry "expect": fields where the current URL Standard differs from the
// Node release on this machine (checked against the standard's text instead of Node).
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

const [dumper, corpusPath] = process.argv.slice(2);
const corpus = JSON.parse(readFileSync(corpusPath, 'utf8'));
const ours = JSON.parse(execFileSync(dumper, [corpusPath], { maxBuffer: 1 << 28, encoding: 'utf8' }));
const names = ['href', 'protocol', 'username', 'password', 'host', 'hostname', 'port',
               'pathname', 'search', 'hash', 'origin'];

function nodeFields(input, base) {
  let url;
  try {
    url = base === undefined ? new URL(input) : new URL(input, base);
  } catch {
    return { failure: true };
  }
  const out = {};
  for (const n of names) out[n] = url[n];
  let again;
  try { again = new URL(url.href).href; } catch { again = 'failure'; }
  out.reparse = again;
  return out;
}

if (ours.length !== corpus.length) {
  console.error(`dumper returned ${ours.length} results for ${corpus.length} inputs`);
  process.exit(1);
}
let failures = 0;
let overridden = 0;
corpus.forEach((entry, i) => {
  const input = typeof entry === 'string' ? entry : entry.input;
  const base = typeof entry === 'string' ? undefined : entry.base;
  const expected = nodeFields(input, base);
  if (typeof entry === 'object' && entry.expect) {
    Object.assign(expected, entry.expect);
    overridden++;
  }
  const got = ours[i];
  const label = JSON.stringify(input) + (base === undefined ? '' : ` against ${JSON.stringify(base)}`);
  const problems = [];
  if (!!expected.failure !== !!got.failure) {
    problems.push(expected.failure ? `node fails, ours gives ${got.href}`
                                   : `ours fails (${got.error}), node gives ${expected.href}`);
  } else if (got.failure) {
    if (!/^invalid URL: ./.test(got.error)) problems.push(`error text ${JSON.stringify(got.error)}`);
  } else {
    for (const n of [...names, 'reparse']) {
      if (expected[n] !== got[n])
        problems.push(`${n}: node ${JSON.stringify(expected[n])}, ours ${JSON.stringify(got[n])}`);
    }
  }
  if (problems.length) {
    failures++;
    console.log(`FAIL ${label}\n  ${problems.join('\n  ')}`);
  }
});
console.log(`${corpus.length} inputs (${overridden} checked against the standard's text), ${failures} disagreeing`);
process.exit(failures ? 1 : 0);
