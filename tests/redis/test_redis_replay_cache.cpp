#include <jwt/redis_replay_cache.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <hiredis/hiredis.h>

#include <gtest/gtest.h>

#include <jwt/jwt.hpp>

namespace {

using jwt::VerificationErrc;
using namespace std::chrono_literals;
using sys_clock = std::chrono::system_clock;

/// find_redis_server: the redis-server program on PATH or in the usual
/// places, or "" when there is none.
std::string find_redis_server() {
  std::vector<std::string> dirs;
  if (const char* path = std::getenv("PATH")) {
    std::string all = path;
    for (std::size_t start = 0; start <= all.size();) {
      const std::size_t colon = std::min(all.find(':', start), all.size());
      dirs.push_back(all.substr(start, colon - start));
      start = colon + 1;
    }
  }
  dirs.insert(dirs.end(), {"/usr/bin", "/usr/sbin", "/usr/local/bin"});
  for (const std::string& dir : dirs) {
    const std::string candidate = dir + "/redis-server";
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return "";
}

/// free_port: a TCP port on 127.0.0.1 that nothing listens on just now.
int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) {
      close(fd);
    }
    return -1;
  }
  close(fd);
  return ntohs(addr.sin_port);
}

/// redis_command runs one command on a connection of its own; the reply's
/// text ("" for nil, the number for an integer).
std::string redis_command(int port, const std::vector<std::string>& args) {
  std::unique_ptr<redisContext, jwt::detail::redis_context_free> c(
      redisConnectWithTimeout("127.0.0.1", port, timeval{1, 0}));
  if (!c || c->err != 0) {
    return "<no connection>";
  }
  std::vector<const char*> argv;
  std::vector<std::size_t> lengths;
  for (const std::string& a : args) {
    argv.push_back(a.data());
    lengths.push_back(a.size());
  }
  auto* reply = static_cast<redisReply*>(
      redisCommandArgv(c.get(), static_cast<int>(argv.size()), argv.data(), lengths.data()));
  if (reply == nullptr) {
    return "<no reply>";
  }
  std::string text = reply->type == REDIS_REPLY_INTEGER ? std::to_string(reply->integer)
                     : reply->str != nullptr            ? std::string(reply->str, reply->len)
                                                        : "";
  freeReplyObject(reply);
  return text;
}

/// redis_server runs redis-server on a port of 127.0.0.1 in a temporary
/// directory, without persistence, until stopped or destroyed.
class redis_server {
 public:
  explicit redis_server(std::string program) : program_(std::move(program)) {
    char dir[] = "/tmp/jwt-redis-XXXXXX";
    if (mkdtemp(dir) != nullptr) {
      dir_ = dir;
    }
  }
  ~redis_server() {
    stop();
    if (!dir_.empty()) {
      rmdir(dir_.c_str());
    }
  }
  redis_server(const redis_server&) = delete;
  redis_server& operator=(const redis_server&) = delete;

  /// start runs the server on `port` (a free one when 0) and waits until it
  /// answers PING (at most 20 s); false when it does not.
  bool start(int port = 0) {
    port_ = port != 0 ? port : free_port();
    if (port_ <= 0 || dir_.empty()) {
      return false;
    }
    const std::string port_text = std::to_string(port_);
    pid_ = fork();
    if (pid_ == 0) {
      const int quiet = open("/dev/null", O_WRONLY);
      if (quiet >= 0) {
        dup2(quiet, STDOUT_FILENO);
        close(quiet);
      }
      execl(program_.c_str(), program_.c_str(), "--port", port_text.c_str(), "--bind", "127.0.0.1",
            "--save", "", "--appendonly", "no", "--dir", dir_.c_str(), "--logfile", "",
            "--loglevel", "warning", static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 400 && pid_ > 0; ++i) {
      if (redis_command(port_, {"PING"}) == "PONG") {
        return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

  int port() const { return port_; }

 private:
  std::string program_;
  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

class RedisReplayCache : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string program = find_redis_server();
    if (program.empty()) {
      GTEST_SKIP() << "no redis-server installed (Debian: apt-get install redis-server)";
    }
    server_ = std::make_unique<redis_server>(program);
    ASSERT_TRUE(server_->start()) << "redis-server did not start";
  }

  jwt::redis_replay_cache cache(std::string prefix = "t:", bool fail_open = false) const {
    return jwt::redis_replay_cache("127.0.0.1", server_->port(),
                                   jwt::redis_replay_options{std::move(prefix), 2000ms, fail_open});
  }

  std::unique_ptr<redis_server> server_;
};

sys_clock::time_point in_an_hour() {
  return sys_clock::now() + 1h;
}

// Ids as a fleet sees them: new once, replays after, for this process and a
// second one (forked) sharing the server; another key prefix is another
// set of ids; the id's bytes are the key's.
TEST_F(RedisReplayCache, ProcessesSharingTheServerSeeEachOthersIds) {
  jwt::redis_replay_cache here("127.0.0.1", server_->port(), {"fleet:", 2000ms, false});
  const std::string nul_id("a\0b", 3);
  std::error_code ec;
  for (const std::string& id : {std::string("first"), nul_id}) {
    EXPECT_TRUE(here.insert(id, in_an_hour(), ec)) << ec.message() << " " << here.last_error();
    EXPECT_FALSE(here.insert(id, in_an_hour(), ec));
    EXPECT_FALSE(ec);
  }
  EXPECT_TRUE(here.insert(std::string("a\0c", 3), in_an_hour(), ec));
  EXPECT_EQ(redis_command(server_->port(), {"EXISTS", "fleet:" + nul_id}), "1");

  const pid_t child = fork();
  if (child == 0) {
    // Exit status: 0 when every answer is the expected one.
    jwt::redis_replay_cache there("127.0.0.1", server_->port(), {"fleet:", 2000ms, false});
    std::error_code child_ec;
    const bool replay_seen = !there.insert("first", in_an_hour(), child_ec) && !child_ec;
    const bool new_recorded = there.insert("second", in_an_hour(), child_ec) && !child_ec;
    _exit(replay_seen && new_recorded ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the second process saw other answers";
  EXPECT_FALSE(here.insert("second", in_an_hour(), ec)) << "the second process's id";
  EXPECT_FALSE(ec);

  jwt::redis_replay_cache other_prefix("127.0.0.1", server_->port(), {"other:", 2000ms, false});
  EXPECT_TRUE(other_prefix.insert("first", in_an_hour(), ec)) << ec.message();
  EXPECT_EQ(here.failures(), 0u);
}

// The key lives as long as the id's expiry asks, and after it the id is new
// again; an expiry already passed sends nothing.
TEST_F(RedisReplayCache, ExpiryHonoured) {
  auto c = cache("exp:");
  std::error_code ec;
  ASSERT_TRUE(c.insert("short", sys_clock::now() + 300ms, ec)) << c.last_error();
  EXPECT_FALSE(c.insert("short", sys_clock::now() + 300ms, ec));
  const long long pttl = std::stoll(redis_command(server_->port(), {"PTTL", "exp:short"}));
  EXPECT_GT(pttl, 0);
  EXPECT_LE(pttl, 300);
  ASSERT_TRUE(c.insert("long", in_an_hour(), ec));
  EXPECT_GT(std::stoll(redis_command(server_->port(), {"PTTL", "exp:long"})), 3'500'000);
  EXPECT_TRUE(c.insert("past", sys_clock::now() - 1s, ec));
  EXPECT_EQ(redis_command(server_->port(), {"EXISTS", "exp:past"}), "0");
  // A generous wait past the 300 ms.
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(c.insert("short", in_an_hour(), ec)) << ec.message();
  EXPECT_FALSE(c.insert("long", in_an_hour(), ec));
}

// Redis stopped mid-run: fail-closed gives the documented code, fail-open
// accepts; both count the failure. Started again on the same port, the
// cache connects again by itself. Nothing listening at all fails alike.
TEST_F(RedisReplayCache, StoppedServerFailsClosedUnlessAskedOtherwise) {
  auto closed = cache("down:");
  auto open = cache("down:", true);
  std::error_code ec;
  ASSERT_TRUE(closed.insert("before", in_an_hour(), ec)) << closed.last_error();
  ASSERT_FALSE(open.insert("before", in_an_hour(), ec));
  server_->stop();
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_FALSE(closed.insert("during", in_an_hour(), ec));
    EXPECT_EQ(ec, VerificationErrc::ReplayCacheUnavailable);
    EXPECT_EQ(ec, jwt::condition::replay_unchecked);
    EXPECT_TRUE(open.insert("during", in_an_hour(), ec));
    EXPECT_FALSE(ec);
  }
  EXPECT_EQ(closed.failures(), 3u);
  EXPECT_EQ(open.failures(), 3u);
  EXPECT_NE(closed.last_error(), "");

  const int port = server_->port();
  ASSERT_TRUE(server_->start(port)) << "redis-server did not start again on " << port;
  EXPECT_TRUE(closed.insert("after", in_an_hour(), ec)) << ec.message() << closed.last_error();
  EXPECT_FALSE(open.insert("after", in_an_hour(), ec));
  EXPECT_FALSE(ec);

  jwt::redis_replay_cache nowhere("127.0.0.1", free_port(), {"x:", 500ms, false});
  EXPECT_FALSE(nowhere.insert("id", in_an_hour(), ec));
  EXPECT_EQ(ec, VerificationErrc::ReplayCacheUnavailable);
}

// Threads sharing one cache: each id is new to exactly one of them; and the
// cache through params::replay_cache refuses a token's second use.
TEST_F(RedisReplayCache, ThreadsAndTheDecodeParameter) {
  auto c = cache("threads:");
  std::atomic<int> accepted{0};
  std::atomic<int> errors{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        std::error_code ec;
        accepted += c.insert("id-" + std::to_string(i), in_an_hour(), ec) ? 1 : 0;
        errors += ec ? 1 : 0;
      }
    });
  }
  for (std::thread& th : threads) {
    th.join();
  }
  EXPECT_EQ(accepted.load(), 200);
  EXPECT_EQ(errors.load(), 0);

  const std::string secret = "redis-replay-test-secret-0123456789";
  jwt::jwt_object obj{jwt::params::algorithm("HS256"), jwt::params::secret(secret)};
  obj.add_claim("jti", "token-1").add_claim("exp", sys_clock::now() + 1h);
  const std::string token = obj.signature();
  const jwt::verifier v(jwt::params::algorithms({"HS256"}), jwt::params::secret(secret),
                        jwt::params::replay_cache(c));
  std::error_code ec;
  (void)v.decode(token, ec);
  EXPECT_FALSE(ec) << ec.message();
  (void)v.decode(token, ec);
  EXPECT_EQ(ec, VerificationErrc::TokenReplayed);
}

} // namespace
