// Encrypted tokens exchanged with npm jose, both ways, for every key
// management algorithm with every content encryption.
//
//     node jose_jwe_interop.mjs JWE_DRIVER KEYS_DIR
//
// Compact: every "alg" x "enc" pair (ECDH-ES and ECDH-ES+AxxxKW take the
// curves P-256, P-384, P-521, X25519 and X448 in turn, so that each curve
// meets each of them). Flattened and general JSON forms: every "alg", each
// with one "enc" in turn; "enc" protected, "alg" and "kid" in the
// recipient's header, a shared unprotected member; the general form has a
// second recipient (A256KW) where the first is not direct (dir, ECDH-ES),
// and that recipient's key alone opens it too. For each:
//   1. jwe_driver encrypts, jose decrypts to the same bytes;
//   2. jose encrypts, jwe_driver decrypts to the same bytes;
//   3. a ciphertext byte changed is refused on the other side, both ways
//      (jwe_driver with JweErrc::DecryptionFailed).
// And jose's RSA1_5 token and a PBES2 one counting 10,001 are refused with
// their codes (Rsa1_5Refused, Pbes2CountOutOfRange).
// RSA and EC keys are the fixtures of KEYS_DIR; X25519 and X448 keys are
// made for the run. Without jose installed (npm ci --prefix tests/interop)
// the test is skipped with one line and exit status 77.
//
// The last line is "N passed, N failed"; the exit status is 1 if anything
// failed.
import { execFile } from 'node:child_process';
import {
  createPrivateKey, createPublicKey, generateKeyPairSync, randomBytes,
} from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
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
const DECRYPTION_FAILED = 'error jwe:11';
const ENCS = {
  'A128CBC-HS256': 32, 'A192CBC-HS384': 48, 'A256CBC-HS512': 64,
  A128GCM: 16, A192GCM: 24, A256GCM: 32,
};
const SHARED_KEY = { A128KW: 16, A192KW: 24, A256KW: 32, A128GCMKW: 16, A192GCMKW: 24, A256GCMKW: 32 };
const ALGS = [
  'dir', 'A128KW', 'A192KW', 'A256KW', 'A128GCMKW', 'A192GCMKW', 'A256GCMKW',
  'RSA-OAEP', 'RSA-OAEP-256', 'ECDH-ES', 'ECDH-ES+A128KW', 'ECDH-ES+A192KW', 'ECDH-ES+A256KW',
  'PBES2-HS256+A128KW', 'PBES2-HS384+A192KW', 'PBES2-HS512+A256KW',
];
const CURVES = ['ec256', 'ec384', 'ec521', 'x25519', 'x448'];
const PASSWORD = 'interop password \u00e9';
const PLAINTEXT = Buffer.concat([Buffer.from([0, 0xff, 0x2e, 0xc0, 0x80]), randomBytes(300)]);

const work = mkdtempSync(join(tmpdir(), 'jose-jwe-'));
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

// Runs the driver; three at a time (see POOL), so the run stays short.
function run(args, input = '') {
  return new Promise(resolve => {
    const child = execFile(driver, args, { encoding: 'buffer', maxBuffer: 1 << 24 },
      (error, stdout) => {
        resolve({ rc: error ? (typeof error.code === 'number' ? error.code : -1) : 0,
          out: stdout ?? Buffer.alloc(0) });
      });
    child.stdin.on('error', () => {}); // a decrypting driver reads no input
    child.stdin.end(input);
  });
}

// The PEM files of a curve's pair: fixtures, or made here for X25519/X448.
function pemFiles(base) {
  if (base === 'x25519' || base === 'x448') {
    const pair = generateKeyPairSync(base);
    const priv = join(work, `${base}_private.pem`);
    const pub = join(work, `${base}_public.pem`);
    writeFileSync(priv, pair.privateKey.export({ type: 'pkcs8', format: 'pem' }));
    writeFileSync(pub, pair.publicKey.export({ type: 'spki', format: 'pem' }));
    return { priv, pub };
  }
  return { priv: join(keysDir, `${base}_private.pem`), pub: join(keysDir, `${base}_public.pem`) };
}
const PEMS = Object.fromEntries(['rsa2048', ...CURVES].map(b => [b, pemFiles(b)]));

// The keys of one case, for the driver (arguments) and for jose.
function keysOf(alg, enc, curve) {
  if (alg === 'dir' || SHARED_KEY[alg]) {
    const bytes = randomBytes(alg === 'dir' ? ENCS[enc] : SHARED_KEY[alg]);
    const arg = `oct:${bytes.toString('hex')}`;
    return { encryptArg: arg, decryptArg: arg, pub: bytes, priv: bytes };
  }
  if (alg.startsWith('PBES2')) {
    const bytes = new TextEncoder().encode(PASSWORD);
    const arg = `password:${PASSWORD}`;
    return { encryptArg: arg, decryptArg: arg, pub: bytes, priv: bytes };
  }
  const files = PEMS[alg.startsWith('RSA') ? 'rsa2048' : curve];
  return {
    encryptArg: files.pub,
    decryptArg: files.priv,
    pub: createPublicKey(readFileSync(files.pub)),
    priv: createPrivateKey(readFileSync(files.priv)),
  };
}

function options(alg, enc) {
  return { keyManagementAlgorithms: [alg], contentEncryptionAlgorithms: [enc] };
}

// The token with one ciphertext byte changed.
function tampered(form, text) {
  const flip = segment => {
    const bytes = Buffer.from(segment, 'base64url');
    bytes[0] ^= 1;
    return bytes.toString('base64url');
  };
  if (form === 'compact') {
    const parts = text.split('.');
    parts[3] = flip(parts[3]);
    return parts.join('.');
  }
  const doc = JSON.parse(text);
  doc.ciphertext = flip(doc.ciphertext);
  return JSON.stringify(doc);
}

async function joseDecrypt(form, text, key, alg, enc) {
  if (form === 'compact') {
    const got = await jose.compactDecrypt(text, key, options(alg, enc));
    if (got.protectedHeader.alg !== alg || got.protectedHeader.enc !== enc) {
      throw new Error(`header ${JSON.stringify(got.protectedHeader)}`);
    }
    return Buffer.from(got.plaintext);
  }
  const doc = JSON.parse(text);
  const open = form === 'general' ? jose.generalDecrypt : jose.flattenedDecrypt;
  return Buffer.from((await open(doc, key, options(alg, enc))).plaintext);
}

async function joseEncrypt(form, enc, recipients) {
  if (form === 'compact') {
    const [alg, key] = recipients[0];
    return new jose.CompactEncrypt(PLAINTEXT).setProtectedHeader({ alg, enc }).encrypt(key);
  }
  if (form === 'flattened') {
    const [alg, key] = recipients[0];
    return JSON.stringify(await new jose.FlattenedEncrypt(PLAINTEXT)
      .setProtectedHeader({ enc }).setSharedUnprotectedHeader({ 'x-shared': 'u' })
      .setUnprotectedHeader({ alg, kid: 'r0' }).encrypt(key));
  }
  const general = new jose.GeneralEncrypt(PLAINTEXT).setProtectedHeader({ enc })
    .setSharedUnprotectedHeader({ 'x-shared': 'u' });
  recipients.forEach(([alg, key], i) => {
    general.addRecipient(key).setUnprotectedHeader({ alg, kid: `r${i}` });
  });
  return JSON.stringify(await general.encrypt());
}

// One case: `recipients` are [alg, keys] pairs; the last one's key opens.
let files = 0;
async function exchange(form, enc, recipients) {
  const name = `${form} ${recipients.map(([alg]) => alg).join('+')} ${enc}`;
  const [alg, k] = recipients[recipients.length - 1];
  files += 1;
  const file = join(work, `token${files}`);

  // 1. We encrypt, jose decrypts.
  const made = await run(['encrypt', form, enc, ...recipients.flatMap(([a, r]) => [a, r.encryptArg])],
    PLAINTEXT);
  check(`${name} driver encrypts`, made.rc === 0, made.out.toString());
  const ours = made.out.toString();
  try {
    const got = await joseDecrypt(form, ours, k.priv, alg, enc);
    check(`${name} jose reads ours`, got.equals(PLAINTEXT), got.toString('hex'));
  } catch (e) {
    check(`${name} jose reads ours`, false, e.message);
  }
  try {
    await joseDecrypt(form, tampered(form, ours), k.priv, alg, enc);
    check(`${name} jose refuses ours altered`, false);
  } catch {
    check(`${name} jose refuses ours altered`, true);
  }

  // 2. jose encrypts, we decrypt.
  const theirs = await joseEncrypt(form, enc, recipients.map(([a, r]) => [a, r.pub]));
  writeFileSync(file, theirs);
  const read = await run(['decrypt', form, file, alg, k.decryptArg]);
  check(`${name} driver reads jose's`, read.rc === 0 && read.out.equals(PLAINTEXT),
    read.out.toString().slice(0, 80));
  writeFileSync(file, tampered(form, theirs));
  const refused = await run(['decrypt', form, file, alg, k.decryptArg]);
  check(`${name} driver refuses jose's altered`,
    refused.rc === 1 && refused.out.toString().trim() === DECRYPTION_FAILED, refused.out.toString());
}

const ecdh = alg => alg.startsWith('ECDH-ES');
const direct = alg => alg === 'dir' || alg === 'ECDH-ES';
const cases = [];
const encs = Object.keys(ENCS);
for (const [a, alg] of ALGS.entries()) {
  for (const [e, enc] of encs.entries()) {
    const curve = CURVES[(a + e) % CURVES.length];
    cases.push(() => exchange('compact', enc, [[alg, keysOf(alg, enc, curve)]]));
  }
  for (const form of ['flattened', 'general']) {
    const enc = encs[(a + (form === 'general' ? 3 : 0)) % encs.length];
    const curve = CURVES[(a + (form === 'general' ? 1 : 0)) % CURVES.length];
    const first = [alg, keysOf(alg, enc, curve)];
    cases.push(() => exchange(form, enc, [first]));
    if (form === 'general' && !direct(alg)) {
      cases.push(() => exchange(form, enc, [first, ['A256KW', keysOf('A256KW', enc, curve)]]));
    }
  }
  if (ecdh(alg)) {
    // Every curve once more in the flattened form.
    for (const curve of CURVES) {
      cases.push(() => exchange('flattened', 'A256GCM', [[alg, keysOf(alg, 'A256GCM', curve)]]));
    }
  }
}
// jose's tokens that the driver refuses by default, each with its code:
// RSA1_5, and PBES2 counting above 10,000.
async function refusals() {
  const rsa = keysOf('RSA-OAEP', 'A128GCM');
  const rsa1_5 = await new jose.CompactEncrypt(PLAINTEXT)
    .setProtectedHeader({ alg: 'RSA1_5', enc: 'A128GCM' }).encrypt(rsa.pub);
  const password = keysOf('PBES2-HS256+A128KW', 'A128GCM');
  const counted = await new jose.CompactEncrypt(PLAINTEXT)
    .setProtectedHeader({ alg: 'PBES2-HS256+A128KW', enc: 'A128GCM' })
    .setKeyManagementParameters({ p2c: 10001 }).encrypt(password.pub);
  const cases = [
    ['RSA1_5', rsa1_5, 'RSA1_5', rsa.decryptArg, 'error jwe:6'],
    ['p2c 10,001', counted, 'PBES2-HS256+A128KW', password.decryptArg, 'error jwe:7'],
  ];
  for (const [name, token, alg, arg, expected] of cases) {
    const file = join(work, `refused ${alg}`);
    writeFileSync(file, token);
    const got = await run(['decrypt', 'compact', file, alg, arg]);
    check(`driver refuses jose's ${name}`, got.rc === 1 && got.out.toString().trim() === expected,
      got.out.toString());
  }
}
cases.push(refusals);

const POOL = 3;
try {
  let next = 0;
  await Promise.all(Array.from({ length: POOL }, async () => {
    while (next < cases.length) {
      const current = cases[next];
      next += 1;
      await current();
    }
  }));
} finally {
  rmSync(work, { recursive: true, force: true });
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
