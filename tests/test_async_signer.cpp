// Asynchronous external signers (jwt::async_signer) through
// jwt_object::async_signature: a fake key service answering on another
// thread, at once, late, twice, never (ended by the caller's timeout), or
// dropping the request. Run under ThreadSanitizer too (the tsan preset).
#include <jwt/signer.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <jwt/jwt.hpp>

#include "support/test_keys.hpp"

using jwt::algorithm;
using jwt::AlgorithmErrc;
namespace params = jwt::params;

namespace {

// What the handler was called with, and how often; wait() blocks until the
// first call.
struct outcome {
  std::mutex m;
  std::condition_variable cv;
  int calls = 0;
  std::string token;
  std::error_code ec;
  std::thread::id thread;

  std::function<void(std::string, std::error_code)> handler() {
    return [this](std::string token_, std::error_code ec_) {
      std::lock_guard<std::mutex> lock(m);
      ++calls;
      token = std::move(token_);
      ec = ec_;
      thread = std::this_thread::get_id();
      cv.notify_all();
    };
  }
  void wait() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [this] { return calls > 0; });
  }
  int count() {
    std::lock_guard<std::mutex> lock(m);
    return calls;
  }
};

// The fake key service: it keeps each request (the signing input and the
// completion) for the test to answer, from whichever thread it likes.
struct fake_service {
  std::mutex m;
  std::vector<std::pair<std::string, jwt::async_signer::completion>> requests;
  int asked = 0;

  jwt::async_signer signer() {
    return jwt::async_signer(
        [this](algorithm, jwt::string_view input, jwt::async_signer::completion done) {
          std::lock_guard<std::mutex> lock(m);
          ++asked;
          requests.emplace_back(input.to_string(), std::move(done));
        });
  }
  std::pair<std::string, jwt::async_signer::completion> take() {
    std::lock_guard<std::mutex> lock(m);
    auto r = std::move(requests.back());
    requests.pop_back();
    return r;
  }
};

const jwt::key& es256_private() {
  static const jwt::key k = jwt_test::private_key("ec256_private.pem");
  return k;
}
const jwt::key& es256_public() {
  static const jwt::key k = jwt_test::public_key("ec256_public.pem");
  return k;
}

jwt::jwt_object es256_object() {
  return jwt::jwt_object{params::algorithm("ES256"), params::payload({{"sub", "alice"}})};
}

std::string sign(const std::string& input) {
  return es256_private().sign(algorithm::ES256, input).first;
}

void expect_valid(const std::string& token) {
  std::error_code ec;
  const auto obj =
      jwt::decode(token, params::algorithms({"ES256"}), ec, params::key(es256_public()));
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(obj.payload().get_claim_value<std::string>("sub"), "alice");
}

} // namespace

// The signer answers from a thread of its own, after the object that asked
// is gone: the handler runs there, once, with a token that verifies.
TEST(AsyncSigner, AnswersOnAnotherThread) {
  fake_service service;
  outcome out;
  jwt::sign_operation op;
  {
    const jwt::jwt_object obj = es256_object();
    op = obj.async_signature(service.signer(), out.handler(), params::verify_with(es256_public()));
  }
  EXPECT_FALSE(op.done());
  auto request = service.take();
  std::thread kms([&request] { request.second(sign(request.first), {}); });
  out.wait();
  const std::thread::id kms_id = kms.get_id();
  kms.join();
  EXPECT_EQ(out.count(), 1);
  EXPECT_EQ(out.thread, kms_id);
  EXPECT_FALSE(out.ec) << out.ec.message();
  expect_valid(out.token);
  EXPECT_TRUE(op.done());
  EXPECT_FALSE(op.cancel());
}

// A signer that answers inside its function: the handler has run when
// async_signature returns. One that answers in DER is converted.
TEST(AsyncSigner, AnswersAtOnce) {
  for (const jwt::ecdsa_output form : {jwt::ecdsa_output::jose, jwt::ecdsa_output::der}) {
    const jwt::async_signer at_once(
        [form](algorithm alg, jwt::string_view input, jwt::async_signer::completion done) {
          std::error_code ec;
          const std::string jose = sign(input.to_string());
          done(form == jwt::ecdsa_output::der ? jwt::ecdsa_jose_to_der(jose, alg, ec) : jose, ec);
        },
        form);
    outcome out;
    const jwt::sign_operation op = es256_object().async_signature(at_once, out.handler());
    EXPECT_EQ(out.count(), 1);
    EXPECT_TRUE(op.done());
    EXPECT_FALSE(out.ec) << out.ec.message();
    expect_valid(out.token);
  }
}

// A completion called twice, or by two threads at once: the first answer
// completes the operation and the handler runs exactly once.
TEST(AsyncSigner, AnsweredTwiceHandlerCalledOnce) {
  fake_service service;
  outcome out;
  es256_object().async_signature(service.signer(), out.handler());
  auto request = service.take();
  request.second(sign(request.first), {});
  request.second("garbage", {});
  request.second({}, std::make_error_code(std::errc::io_error));
  EXPECT_EQ(out.count(), 1);
  EXPECT_FALSE(out.ec);
  expect_valid(out.token);

  for (int round = 0; round < 50; ++round) {
    outcome raced;
    es256_object().async_signature(service.signer(), raced.handler());
    auto r = service.take();
    const std::string good = sign(r.first);
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    std::thread a([&] {
      start.wait();
      r.second(good, {});
    });
    std::thread b([&] {
      start.wait();
      r.second(std::string(), std::make_error_code(std::errc::timed_out));
    });
    go.set_value();
    a.join();
    b.join();
    ASSERT_EQ(raced.count(), 1);
    EXPECT_TRUE(raced.ec ? raced.ec == std::errc::timed_out : !raced.token.empty());
  }
}

// Cancelled before the answer: the handler runs in cancel() with
// operation_canceled; the late answer is ignored.
TEST(AsyncSigner, CancelledThenAnsweredLate) {
  fake_service service;
  outcome out;
  const jwt::sign_operation op = es256_object().async_signature(service.signer(), out.handler());
  EXPECT_TRUE(op.cancel());
  EXPECT_EQ(out.count(), 1);
  EXPECT_EQ(out.ec, std::errc::operation_canceled);
  EXPECT_EQ(out.thread, std::this_thread::get_id());
  EXPECT_EQ(out.token, "");
  EXPECT_FALSE(op.cancel());
  auto request = service.take();
  std::thread late([&request] { request.second(sign(request.first), {}); });
  late.join();
  EXPECT_EQ(out.count(), 1);
  EXPECT_EQ(out.ec, std::errc::operation_canceled);
}

// A signer that never answers, ended by the caller's own timeout (a timer
// thread that cancels); the completion it keeps changes nothing afterwards.
TEST(AsyncSigner, NeverAnswersCallerTimesOut) {
  fake_service service;
  outcome out;
  const jwt::sign_operation op = es256_object().async_signature(service.signer(), out.handler());
  std::thread timer([op, &out] {
    std::unique_lock<std::mutex> lock(out.m);
    if (!out.cv.wait_for(lock, std::chrono::milliseconds(20), [&out] { return out.calls > 0; })) {
      lock.unlock();
      op.cancel();
    }
  });
  out.wait();
  timer.join();
  EXPECT_EQ(out.count(), 1);
  EXPECT_EQ(out.ec, std::errc::operation_canceled);
  service.requests.clear(); // the kept completion goes: no second call
  EXPECT_EQ(out.count(), 1);
}

// A signer that drops the request: the last copy of the completion,
// destroyed uncalled, completes the operation with broken_promise.
TEST(AsyncSigner, DroppedCompletionIsBrokenPromise) {
  fake_service service;
  outcome out;
  const jwt::sign_operation op = es256_object().async_signature(service.signer(), out.handler());
  EXPECT_EQ(out.count(), 0);
  auto request = service.take();
  std::thread dropper([done = std::move(request.second)]() mutable { done = nullptr; });
  const std::thread::id dropper_id = dropper.get_id();
  dropper.join();
  EXPECT_EQ(out.count(), 1);
  EXPECT_EQ(out.ec, std::future_errc::broken_promise);
  EXPECT_EQ(out.thread, dropper_id);
  EXPECT_TRUE(op.done());
}

// cancel() racing the answer: exactly one outcome, whichever came first.
TEST(AsyncSigner, CancelRacingTheAnswerCompletesOnce) {
  fake_service service;
  for (int round = 0; round < 50; ++round) {
    outcome out;
    const jwt::sign_operation op = es256_object().async_signature(service.signer(), out.handler());
    auto r = service.take();
    const std::string good = sign(r.first);
    std::thread answer([&] { r.second(good, {}); });
    const bool cancelled = op.cancel();
    answer.join();
    ASSERT_EQ(out.count(), 1);
    EXPECT_EQ(cancelled, out.ec == std::errc::operation_canceled);
    EXPECT_EQ(cancelled, out.token.empty());
  }
}

// Outcomes other than a token, each through the handler exactly once.
TEST(AsyncSigner, FailuresReachTheHandler) {
  fake_service service;
  struct row {
    const char* what;
    const char* alg;
    jwt::async_signer signer;
    std::string answer;
    std::error_code answer_ec;
    jwt::key check;
    std::error_code expected;
    bool asks;
  };
  const std::string garbage(64, '\x33');
  const std::vector<row> rows = {
      {"none",
       "none",
       service.signer(),
       "",
       {},
       jwt::key(),
       AlgorithmErrc::NoneAlgorithmUsed,
       false},
      {"unknown",
       "HS999",
       service.signer(),
       "",
       {},
       jwt::key(),
       AlgorithmErrc::UnsupportedAlgorithm,
       false},
      {"the empty signer",
       "ES256",
       jwt::async_signer(),
       "",
       {},
       jwt::key(),
       AlgorithmErrc::KeyNotFoundErr,
       false},
      {"garbage, checked",
       "ES256",
       service.signer(),
       garbage,
       {},
       es256_public(),
       AlgorithmErrc::SignerOutputUnverified,
       true},
      {"a short answer",
       "ES256",
       service.signer(),
       garbage.substr(1),
       {},
       jwt::key(),
       AlgorithmErrc::SignerOutputInvalid,
       true},
      {"the signer's own code", "ES256", service.signer(), garbage,
       std::make_error_code(std::errc::permission_denied), jwt::key(),
       std::make_error_code(std::errc::permission_denied), true},
  };
  for (const row& t : rows) {
    SCOPED_TRACE(t.what);
    const int asked = service.asked;
    outcome out;
    jwt::jwt_object obj{params::algorithm(t.alg), params::payload({{"sub", "alice"}})};
    const jwt::sign_operation op =
        obj.async_signature(t.signer, out.handler(), params::verify_with(t.check));
    EXPECT_EQ(service.asked - asked, t.asks ? 1 : 0);
    if (t.asks) {
      EXPECT_EQ(out.count(), 0);
      service.take().second(t.answer, t.answer_ec);
    }
    EXPECT_EQ(out.count(), 1);
    EXPECT_EQ(out.ec, t.expected);
    EXPECT_EQ(out.token, "");
    EXPECT_TRUE(op.done());
    EXPECT_FALSE(op.cancel());
  }
}

// A signer that throws: the exception leaves async_signature, the handler
// never runs, and a completion it kept is ignored.
TEST(AsyncSigner, ThrowingSignerLeavesTheHandlerUncalled) {
  jwt::async_signer::completion kept;
  const jwt::async_signer throwing(
      [&kept](algorithm, jwt::string_view, jwt::async_signer::completion done) {
        kept = done;
        throw std::runtime_error("key service unreachable");
      });
  outcome out;
  EXPECT_THROW(es256_object().async_signature(throwing, out.handler()), std::runtime_error);
  kept(std::string(64, '\x11'), {});
  kept = nullptr;
  EXPECT_EQ(out.count(), 0);
}
