/* hashprint - prints the SHA-256 digest of a fixed ES256 token signing input.
 *
 * Usage: hashprint digestname
 *
 * The argument must be present but does not choose the digest, which is
 * always SHA-256; it is only named in the message for a missing SHA-256.
 * Output: "Dig: " with the raw digest bytes (up to the first zero byte),
 * "Dig: " with the digest length, and "Digest is: " with the digest in
 * lower-case hexadecimal. Exit status 0, or 1 for a missing argument or a
 * missing SHA-256. Uses libcrypto and the C library only.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/ec.h>
#include <openssl/evp.h>

int main(int argc, char* argv[]) {
  /* Header {"alg":"ES256","typ":"JWT"}, then the 75-byte payload
   * {"id":7,"iss":"jwt.test","time_str":"10:30 Dec 22, 2026","where":"Potsdam"}. */
  static const char fixed[] = "eyJhbGciOiJFUzI1NiIsInR5cCI6IkpXVCJ9."
                              "eyJpZCI6NywiaXNzIjoiand0LnRlc3QiLCJ0aW1lX3N0ciI6IjEwOjMwIERlYyAyMiwg"
                              "MjAyNiIsIndoZXJlIjoiUG90c2RhbSJ9";
  char mess[sizeof fixed];
  unsigned char md_value[EVP_MAX_MD_SIZE + 1];
  unsigned int md_len = 0;
  unsigned int i;
  const EVP_MD* md;
  EVP_MD_CTX* ctx;
  const unsigned char* cursor;
  ECDSA_SIG* sig;

  (void)argc;
  memcpy(mess, fixed, sizeof fixed);
  memset(md_value, 0, sizeof md_value);

  if (argv[1] == NULL) {
    printf("Usage: hashprint digestname\n");
    exit(1);
  }

  md = EVP_sha256();
  if (md == NULL) {
    printf("Unknown message digest %s\n", argv[1]);
    exit(1);
  }

  ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, md, NULL);
  EVP_DigestUpdate(ctx, mess, strlen(mess));
  EVP_DigestFinal_ex(ctx, md_value, &md_len);
  EVP_MD_CTX_free(ctx);

  /* md_value is zero past the digest, so %s stops at the digest's end at the latest. */
  printf("Dig: %s\n", (const char*)md_value);
  printf("Dig: %d\n", (int)md_len);
  printf("Digest is: ");
  for (i = 0; i < md_len; i++) {
    printf("%02x", md_value[i]);
  }
  printf("\n");

  /* Hand the digest bytes to the DER signature reader; the result is unused. */
  cursor = md_value;
  sig = d2i_ECDSA_SIG(NULL, &cursor, (long)md_len);
  ECDSA_SIG_free(sig);

  exit(0);
}
