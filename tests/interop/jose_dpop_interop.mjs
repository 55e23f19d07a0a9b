// DPoP proofs exchanged with npm jose, both ways, for every key type.
//
//     node jose_dpop_interop.mjs JOSE_DPOP_DRIVER KEYS_DIR
//
// For each algorithm:
//   1. jose makes a proof as its documentation shows (SignJWT, protected
//      header {alg, typ: "dpop+jwt", jwk: exportJWK(public key)}, claims
//      htm, htu, iat, jti, ath, nonce); jose_dpop_driver verifies it and
//      prints the key's thumbprint, which must be jose's
//      calculateJwkThumbprint of the jwk;
//   2. jose_dpop_driver makes a proof; jose verifies it with jwtVerify and
//      EmbeddedJWK and the DPoP checks written out below, and its thumbprint
//      must be the one the driver prints for the same proof;
//   3. a proof whose payload was changed after signing, and a proof for
//      another method, fail on the other side, both ways.
// Without jose installed (npm ci --prefix tests/interop) the test is skipped
// with one line and exit status 77.
//
// The last line is "N passed, N failed"; the exit status is 1 if anything
// failed.
import { execFileSync } from 'node:child_process';
import { createHash, randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

let jose;
try {
  jose = await import('jose');
} catch {
  console.log('jose is not installed (npm ci --prefix tests/interop): skipped');
  process.exit(77);
}

const [driver, keysDir] = process.argv.slice(2);
const ROWS = [
  ['RS256', 'rsa2048'],
  ['PS256', 'rsa2048'],
  ['ES256', 'ec256'],
  ['ES384', 'ec384'],
  ['ES512', 'ec521'],
  ['ES256K', 'secp256k1'],
  ['EdDSA', 'ed25519'],
  ['EdDSA', 'ed448'],
];
const HTM = 'POST';
const HTU = 'https://server.example.com/token';
const ACCESS_TOKEN = 'Kz~8mXK1EalYznwH-LC-1fBAo.4Ljp~zsPE_NeO.gxU';
const NONCE = 'eyJ7S_zG.eyJH0-Z.HX4w-7v';
const PRIVATE_MEMBERS = ['d', 'p', 'q', 'dp', 'dq', 'qi', 'oth', 'k'];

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

function run(args) {
  try {
    return { rc: 0, out: execFileSync(driver, args, { stdio: ['ignore', 'pipe', 'pipe'] }).toString().trim() };
  } catch (e) {
    return { rc: e.status, out: `${e.stdout ?? ''}${e.stderr ?? ''}`.trim() };
  }
}

const ath = token => createHash('sha256').update(token).digest('base64url');

// joseProof makes a proof as jose's documentation shows.
async function joseProof(alg, priv, jwk, htm) {
  return new jose.SignJWT({ htm, htu: HTU, ath: ath(ACCESS_TOKEN), nonce: NONCE })
    .setProtectedHeader({ alg, typ: 'dpop+jwt', jwk })
    .setIssuedAt()
    .setJti(randomUUID())
    .sign(priv);
}

// joseVerify checks a proof as a resource server written with jose does
// and returns the thumbprint of its key.
async function joseVerify(proof, algorithms) {
  const { payload, protectedHeader } = await jose.jwtVerify(proof, jose.EmbeddedJWK, {
    typ: 'dpop+jwt',
    algorithms,
    maxTokenAge: '60s',
    clockTolerance: '60s',
  });
  for (const name of PRIVATE_MEMBERS) {
    if (name in protectedHeader.jwk) throw new Error(`jwk holds ${name}`);
  }
  if (payload.htm !== HTM) throw new Error('htm');
  if (new URL(payload.htu).href.split(/[?#]/)[0] !== new URL(HTU).href) throw new Error('htu');
  if (typeof payload.jti !== 'string' || payload.jti.length === 0) throw new Error('jti');
  if (typeof payload.iat !== 'number') throw new Error('iat');
  if (payload.ath !== ath(ACCESS_TOKEN)) throw new Error('ath');
  if (payload.nonce !== NONCE) throw new Error('nonce');
  return jose.calculateJwkThumbprint(protectedHeader.jwk, 'sha256');
}

function changed(proof) {
  const [h, p, s] = proof.split('.');
  const claims = JSON.parse(Buffer.from(p, 'base64url'));
  claims.htu = 'https://attacker.example/token';
  return `${h}.${Buffer.from(JSON.stringify(claims)).toString('base64url')}.${s}`;
}

const verifyArgs = proof => ['verify', HTM, HTU, ACCESS_TOKEN, NONCE, proof];

for (const [alg, base] of ROWS) {
  const name = `${alg}/${base}`;
  const privFile = join(keysDir, `${base}_private.pem`);
  const priv = await jose.importPKCS8(readFileSync(privFile, 'utf8'), alg);
  const pub = await jose.importSPKI(readFileSync(join(keysDir, `${base}_public.pem`), 'utf8'), alg,
                                    { extractable: true });
  const jwk = await jose.exportJWK(pub);
  const expected = await jose.calculateJwkThumbprint(jwk, 'sha256');

  // 1. jose's proof verified here.
  const theirs = await joseProof(alg, priv, jwk, HTM);
  const got = run(verifyArgs(theirs));
  check(`${name} jose proof verified`, got.rc === 0 && got.out === expected, got.out);
  const tampered = run(verifyArgs(changed(theirs)));
  check(`${name} changed jose proof refused`, tampered.rc === 1, tampered.out);
  const get = run(verifyArgs(await joseProof(alg, priv, jwk, 'GET')));
  check(`${name} jose proof for GET refused`, get.rc === 1 && /htm/.test(get.out), get.out);

  // 2. this library's proof verified by jose.
  const made = run(['proof', privFile, alg, HTM, HTU, ACCESS_TOKEN, NONCE]);
  check(`${name} proof made`, made.rc === 0, made.out);
  if (made.rc !== 0) continue;
  try {
    const thumbprint = await joseVerify(made.out, [alg]);
    const own = run(verifyArgs(made.out));
    check(`${name} proof verified by jose`, thumbprint === expected && own.out === expected,
          `${thumbprint} ${own.out}`);
  } catch (e) {
    check(`${name} proof verified by jose`, false, e.message);
  }
  try {
    await joseVerify(changed(made.out), [alg]);
    check(`${name} changed proof refused by jose`, false);
  } catch (e) {
    check(`${name} changed proof refused by jose`, e.code === 'ERR_JWS_SIGNATURE_VERIFICATION_FAILED',
          e.message);
  }
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
