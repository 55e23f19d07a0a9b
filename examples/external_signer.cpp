#include <jwt/jwt.hpp> // or <jwt/signer.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

// A key service's client, as an application has one: it answers later, on a
// thread of its own, with a DER ECDSA signature, or never.
using kms_answer = std::function<void(std::string der_signature, std::error_code ec)>;
using kms_client = std::function<void(const std::string& signing_input, kms_answer answer)>;

// Signs an ES256 token through the key service, waiting at most `timeout`;
// the token is checked with the key's public half before it is returned.
std::string sign_with_kms(const kms_client& kms, const jwt::key& public_key,
                          std::chrono::milliseconds timeout, std::error_code& ec) {
  const jwt::async_signer signer(
      [&kms](jwt::algorithm, jwt::string_view input, jwt::async_signer::completion done) {
        kms(input.to_string(), std::move(done)); // the completion may be called from any thread
      },
      {jwt::algorithm::ES256}, jwt::ecdsa_output::der);

  std::mutex m;
  std::condition_variable cv;
  bool finished = false;
  std::string token;
  const jwt::jwt_object obj{jwt::params::algorithm("ES256"),
                            jwt::params::payload({{"sub", "alice"}})};
  const jwt::sign_operation op = obj.async_signature(
      signer,
      [&](std::string t, std::error_code e) { // called exactly once
        std::lock_guard<std::mutex> lock(m);
        token = std::move(t);
        ec = e;
        finished = true;
        cv.notify_all();
      },
      jwt::params::verify_with(public_key));

  // The caller's timeout: a timer thread cancels the operation, and the
  // handler runs with std::errc::operation_canceled; a late answer is ignored.
  std::thread timer([&] {
    std::unique_lock<std::mutex> lock(m);
    if (!cv.wait_for(lock, timeout, [&] { return finished; })) {
      lock.unlock();
      op.cancel();
    }
  });
  timer.join();
  return token;
}
