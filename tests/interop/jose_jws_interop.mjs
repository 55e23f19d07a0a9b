// JWS exchanged with npm jose, both ways, for every algorithm family.
//
//     node jose_jws_interop.mjs JOSE_JWS_DRIVER KEYS_DIR
//
// Modes: compact with "b64": false (jose's CompactSign with crit b64),
// flattened, general (two signatures: the family's and HS256, or ES256
// beside HS256), detached
// (flattened without "payload"); the JSON ones with "b64" true and false.
// For each mode and algorithm:
//   1. jose_jws_driver signs, jose verifies every signature and reads the
//      same payload;
//   2. jose signs, jose_jws_driver verifies and prints the same payload;
//   3. a payload changed after signing fails on the other side, both ways.
// Without jose installed (npm ci --prefix tests/interop) the test is skipped
// with one line and exit status 77.
//
// The last line is "N passed, N failed"; the exit status is 1 if anything
// failed.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

let jose;
try {
  jose = await import('jose');
} catch {
  console.log('jose is not installed (npm ci --prefix tests/interop): skipped');
  process.exit(77);
}

const [driver, keysDir] = process.argv.slice(2);
const SECRET = 'jose-interop-hmac-secret-0123456789abcdef';
const FAMILIES = {
  HS256: null,
  RS256: 'rsa2048',
  PS256: 'rsa2048',
  ES256: 'ec256',
  ES256K: 'secp256k1',
  EdDSA: 'ed25519',
};
const MODES = [
  'compact_unencoded',
  'flattened', 'flattened_unencoded',
  'general', 'general_unencoded',
  'detached', 'detached_unencoded',
];
// Binary bytes where the payload is encoded; UTF-8 text without a "." where
// it is not (a JSON string, and compact-safe).
const BINARY = Buffer.from([0, 0xff, 0xfe, 0x2e, 0xc0, 0x80, 0x7b, 0x22, 0x0a]);
const TEXT = Buffer.from('unencoded payload \u00fc, "quoted" $ 02', 'utf8');

const work = mkdtempSync(join(tmpdir(), 'jose-jws-'));
let passed = 0;
let failed = 0;

function check(name, ok, detail = '') {
  if (ok) {
    passed += 1;
  } else {
    failed += 1;
    console.log(`FAIL ${name} ${detail}`);
  }
}

function run(args, input) {
  try {
    return { rc: 0, out: execFileSync(driver, args, { input }) };
  } catch (e) {
    return { rc: e.status, out: e.stdout ?? Buffer.alloc(0) };
  }
}

async function keysOf(alg) {
  const base = FAMILIES[alg];
  if (base === null) {
    const secret = new TextEncoder().encode(SECRET);
    return { signArg: `secret:${SECRET}`, verifyArg: `secret:${SECRET}`, priv: secret, pub: secret };
  }
  const privFile = join(keysDir, `${base}_private.pem`);
  const pubFile = join(keysDir, `${base}_public.pem`);
  return {
    signArg: privFile,
    verifyArg: pubFile,
    priv: await jose.importPKCS8(readFileSync(privFile, 'utf8'), alg),
    pub: await jose.importSPKI(readFileSync(pubFile, 'utf8'), alg),
  };
}

function flip(bytes) {
  const out = Buffer.from(bytes);
  out[out.length - 1] ^= 1;
  return out;
}

function header(alg, b64, i) {
  const protectedHeader = { alg };
  if (!b64) {
    Object.assign(protectedHeader, { b64: false, crit: ['b64'] });
  }
  return { protectedHeader, unprotectedHeader: { kid: `k${i}` } };
}

// joseSign makes the JWS of `payload` in `mode` with jose, one signature
// per entry of `signers` ([alg, key]); the text as jose_jws_driver reads it.
// With "b64": false jose leaves the payload out (an empty one): the content
// is put in here, as a sender that carries it attached does.
async function joseSign(mode, payload, signers) {
  const b64 = !mode.endsWith('_unencoded');
  const attach = text => {
    const doc = JSON.parse(text);
    if (!b64 && !mode.startsWith('detached')) {
      doc.payload = Buffer.from(payload).toString();
    }
    return JSON.stringify(doc);
  };
  if (mode === 'compact_unencoded') {
    const [alg, key] = signers[0];
    const [h, , s] = (await new jose.CompactSign(payload)
      .setProtectedHeader(header(alg, false, 0).protectedHeader).sign(key)).split('.');
    return `${h}.${Buffer.from(payload).toString()}.${s}`;
  }
  if (mode.startsWith('general')) {
    const sign = new jose.GeneralSign(payload);
    signers.forEach(([alg, key], i) => {
      const h = header(alg, b64, i);
      sign.addSignature(key).setProtectedHeader(h.protectedHeader)
        .setUnprotectedHeader(h.unprotectedHeader);
    });
    return attach(JSON.stringify(await sign.sign()));
  }
  const [alg, key] = signers[0];
  const h = header(alg, b64, 0);
  const jws = await new jose.FlattenedSign(payload).setProtectedHeader(h.protectedHeader)
    .setUnprotectedHeader(h.unprotectedHeader).sign(key);
  if (mode.startsWith('detached')) {
    delete jws.payload;
  }
  return attach(JSON.stringify(jws));
}

// joseVerify checks every signature of `text` (made in `mode`) under the
// key of its "alg" and returns the payload, or throws.
async function joseVerify(mode, text, content, keys) {
  const b64 = !mode.endsWith('_unencoded');
  if (mode === 'compact_unencoded') {
    return Buffer.from((await jose.compactVerify(text, keys[JSON.parse(
      Buffer.from(text.split('.')[0], 'base64url')).alg])).payload);
  }
  const doc = JSON.parse(text);
  if (mode.startsWith('detached')) {
    if ('payload' in doc) {
      throw new Error('a detached JWS with a payload member');
    }
    doc.payload = b64 ? Buffer.from(content).toString('base64url') : Buffer.from(content).toString();
  }
  const entries = doc.signatures ?? [doc];
  let payload = null;
  for (const entry of entries) {
    const alg = entry.header?.alg ?? JSON.parse(Buffer.from(entry.protected, 'base64url')).alg;
    const flat = { payload: doc.payload, protected: entry.protected, header: entry.header,
      signature: entry.signature };
    payload = Buffer.from((await jose.flattenedVerify(flat, keys[alg])).payload);
  }
  return payload;
}

try {
  for (const alg of Object.keys(FAMILIES)) {
    const k = await keysOf(alg);
    const partner = alg === 'HS256' ? 'ES256' : 'HS256';
    const p = await keysOf(partner);
    const general = mode => mode.startsWith('general');
    const driverKeys = mode => (general(mode)
      ? [alg, k.signArg, partner, p.signArg] : [alg, k.signArg]);
    const driverPublic = mode => (general(mode)
      ? [alg, k.verifyArg, partner, p.verifyArg] : [alg, k.verifyArg]);
    const joseSigners = mode => (general(mode)
      ? [[alg, k.priv], [partner, p.priv]] : [[alg, k.priv]]);
    const joseKeys = { [alg]: k.pub, [partner]: p.pub };
    for (const mode of MODES) {
      const name = `${alg} ${mode}`;
      const payload = mode.endsWith('_unencoded') ? TEXT : BINARY;
      const detached = mode.startsWith('detached');

      // 1. We sign, jose verifies.
      const made = run(['sign', mode, ...driverKeys(mode)], payload);
      check(`${name} driver signs`, made.rc === 0, made.out.toString());
      const text = made.out.toString();
      if (general(mode)) {
        check(`${name} driver signs twice`, JSON.parse(text).signatures?.length === 2, text);
      }
      try {
        const got = await joseVerify(mode, text, payload, joseKeys);
        check(`${name} jose reads ours`, got.equals(payload), got.toString('hex'));
      } catch (e) {
        check(`${name} jose reads ours`, false, e.message);
      }
      try {
        await joseVerify(mode, detached ? text : alter(mode, text, payload), flip(payload),
          joseKeys);
        check(`${name} jose refuses ours altered`, false);
      } catch {
        check(`${name} jose refuses ours altered`, true);
      }

      // 2. jose signs, we verify.
      const theirs = await joseSign(mode, payload, joseSigners(mode));
      const file = join(work, 'jws');
      writeFileSync(file, theirs);
      const read = run(['verify', mode, file, ...driverPublic(mode)], detached ? payload : '');
      check(`${name} driver reads jose's`, read.rc === 0 && read.out.equals(payload),
        read.out.toString());
      writeFileSync(file, detached ? theirs : alter(mode, theirs, payload));
      const refused = run(['verify', mode, file, ...driverPublic(mode)],
        detached ? flip(payload) : '');
      check(`${name} driver refuses jose's altered`, refused.rc === 1, refused.out.toString());
    }
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}

// alter puts the flipped payload into `text` in place of the signed one.
function alter(mode, text, payload) {
  const changed = flip(payload);
  if (mode === 'compact_unencoded') {
    const [h, , s] = text.split('.');
    return `${h}.${changed.toString()}.${s}`;
  }
  const doc = JSON.parse(text);
  doc.payload = mode.endsWith('_unencoded') ? changed.toString() : changed.toString('base64url');
  return JSON.stringify(doc);
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
