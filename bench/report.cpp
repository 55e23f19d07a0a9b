// bench/report.cpp - the reporter, the tables and the targets; see report.hpp.
#include "report.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "alloc_count.hpp"
#include "measure.hpp"

#ifndef JWT_BENCH_LIBJWT_VERSION
// Collects benchmark timings by name and thread count, then turns them into Markdown tables and a
// list of judged targets. ReportRuns fills the reporter's maps while the benchmarks run;
// afterwards print_tables has each table look its figures up through ns(), where a missing figure
// is NaN and ends up as a dash. The allocation and target tables also run operations themselves,
// so printing takes time and needs the fixture alive. collect_targets turns the constant limit
// tables into uniform rows, and target_table measures and judges them.
#define JWT_BENCH_LIBJWT_VERSION "unknown"
#endif

namespace bench {

// Passes the runs on to the console first, then files each one under "name|threads", so that the
// 1-thread and 8-thread runs of one benchmark stay apart. Aggregates overwrite by statistic name,
// while plain repetitions accumulate. Runs with an error are left out, which later shows up as a
// missing figure.
void table_reporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const auto& r : runs) {
    if (r.error_occurred) {
      continue;
    }
    const std::string key = r.run_name.function_name + "|" + std::to_string(r.threads);
    if (r.run_type == Run::RT_Aggregate) {
      aggregates_[r.aggregate_name][key] = r.GetAdjustedRealTime();
    } else {
      samples_[key].push_back(r.GetAdjustedRealTime());
    }
  }
}

// Looks for a ready aggregate of the statistic and otherwise works it out from the stored
// repetitions. In that fallback "min" gives the smallest sample, and any other statistic name
// gives the median. The result is NaN when nothing was recorded, for example when a filter left
// the benchmark out.
double table_reporter::ns(const std::string& name, int threads, const std::string& stat) const {
  const std::string key = name + "|" + std::to_string(threads);
  const auto a = aggregates_.find(stat);
  if (a != aggregates_.end()) {
    const auto m = a->second.find(key);
    if (m != a->second.end()) {
      return m->second;
    }
  }
  // A single repetition has no aggregates: use the runs themselves.
  const auto s = samples_.find(key);
  if (s == samples_.end() || s->second.empty()) {
    return std::nan("");
  }
  // Works on a copy because median() sorts its argument and this method is const.
  std::vector<double> v = s->second;
  if (stat == "min") {
    return *std::min_element(v.begin(), v.end());
  }
  return median(v);
}

std::string load_average() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) != 3) {
    return "unknown";
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return buf;
}

namespace {

// ---------------------------------------------------------------------------
// The targets. Each group names what it compares and the limit; the rows of
// the targets table are made from these in this order.

struct limit {
  bool at_most; // the ratio must be <= value (else >=)
  double value;
  bool strict = false; // < or > instead of <= or >=
};

/// jwt-key ÷ a floor, encode and decode+verify, for every algorithm of a
/// family (an algorithm of a family without a row has no target). HMAC has
/// two: the EVP_MAC floor, and floor-pads, which computes HMAC the way the
/// library does (pre-padded SHA-2 contexts) and so compares like with like.
struct family_target {
  family fam;
  int floor;
  limit lim;
};
// Matching is by family, so an HMAC algorithm meets two entries here and gets four rows, encode
// and decode against each floor, while an RSA one gets two.
const family_target key_vs_floor_targets[] = {
    {family::hmac, c_floor, {true, 1.10}},    {family::hmac, c_floor_pads, {true, 1.10}},
    {family::rsa, c_floor, {true, 1.05}},     {family::ecdsa, c_floor, {true, 1.05}},
    {family::rsa_pss, c_floor, {true, 1.05}}, {family::eddsa, c_floor, {true, 1.05}},
};

struct alg_target {
  const char* alg;
  limit lim;
};
/// jwt-verifier ÷ a floor, decode+verify: HS256 below the floors (the
/// target is to beat a straightforward OpenSSL + nlohmann implementation),
/// RS256 and ES256 at their cost.
struct verifier_target {
  const char* alg;
  int floor;
  limit lim;
};
const verifier_target verifier_targets[] = {
    {"HS256", c_floor, {true, 0.90}},
    {"HS256", c_floor_pads, {true, 0.90}},
    {"RS256", c_floor, {true, 1.02}},
    {"ES256", c_floor, {true, 1.02}},
};
/// libjwt ÷ jwt-key, decode+verify.
const alg_target peer_targets[] = {
    {"HS256", {false, 1.5}},
    {"RS256", {false, 10.0}},
    {"ES256", {false, 10.0}},
};
/// jwt-key, 64 KB ÷ 4 KB decode+verify: at most 1.2 times linear growth.
const alg_target payload_growth_targets[] = {
    {"HS256", {true, 1.2 * 16}},
    {"RS256", {true, 1.2 * 16}},
};

/// jwt-key ÷ floor-pads, decode+verify of a payload of many claims: the
/// library's cost per claim at the floor's.
struct payload_target {
  const char* alg;
  std::size_t size;
  limit lim;
};
const payload_target payload_floor_targets[] = {
    {"HS256", 65536, {true, 1.00}},
    {"HS256", 1048576, {true, 1.00}},
};

/// jwt-pem ÷ jwt-key: the key text read on every call against a key parsed
/// once, encode or decode+verify. The RSA decode rows are shown for
/// comparison (info): a freshly read RSA key pays OpenSSL's Montgomery setup
/// on its first public operation, which no reader avoids.
struct pem_target {
  const char* alg;
  const char* op;
  limit lim;
  bool info = false;
};
const pem_target pem_vs_key_targets[] = {
    {"ES256", "decode", {true, 1.25}},       {"ES384", "decode", {true, 1.25}},
    {"ES512", "decode", {true, 1.25}},       {"ES256K", "decode", {true, 1.25}},
    {"ES256K", "encode", {true, 1.25}},      {"EdDSA", "decode", {true, 1.25}},
    {"EdDSA", "encode", {true, 1.25}},       {"Ed448", "decode", {true, 1.25}},
    {"Ed448", "encode", {true, 1.25}},       {"ES256", "encode", {true, 1.50}},
    {"RS256", "encode", {true, 1.20}},       {"RS256", "decode", {true, 1.25}, true},
    {"PS256", "decode", {true, 1.25}, true},
};

/// Decode+verify of the kid token through params::keys(set of kid_set_size
/// keys) ÷ through params::key: selecting the key costs under 2 %.
const limit kid_set_target{true, 1.02};
/// key::from_jwk ÷ key::public_pem of the same key: reading a key from its JWK
/// costs less than from its PEM text.
struct jwk_target {
  const char* key; // the key case
  limit lim;
};
const jwk_target jwk_vs_pem_targets[] = {
    {"RSA-2048 public", {true, 1.00, true}},
};

/// Allocations per HS256 decode+verify with a parsed key ÷ the floor's
/// (floor-pads: the same HMAC technique).
const limit allocation_target{true, 1.00};

/// A contender's speed-up on the most threads ÷ the control's; an info row
/// is the floor's own figure, shown for comparison without a verdict.
struct thread_target {
  const char* alg;
  int contender;
  limit lim;
  bool info;
};
const thread_target thread_targets[] = {
    {"HS256", c_key, {false, 0.9}, false},       {"HS256", c_floor, {false, 0.9}, true},
    {"HS256", c_floor_pads, {false, 0.9}, true}, {"RS256", c_key, {false, 0.9}, false},
    {"RS256", c_floor, {false, 0.9}, true},
};

/// One row of the targets table: the ratio b ÷ a of two benchmarks (for a
/// thread row: b's speed-up ÷ the control a's), and the operations a and b
/// for the paired measurement (empty where a contender has no rows).
struct target_row {
  std::string what;
  std::string a, b;
  limit lim;
  std::function<void()> op_a{}, op_b{};
  bool threads = false;
  bool info = false;
  /// A figure that is counted rather than timed (allocations): the same in
  /// every column.
  std::function<double()> counted{};
};

// Picks the largest unit that divides the size exactly: 65536 gives "64 KB", 1048576 gives "1 MB",
// and 1500 stays "1500 B" so that nothing is rounded away.
std::string size_label(std::size_t bytes) {
  if (bytes >= 1048576 && bytes % 1048576 == 0) {
    return std::to_string(bytes / 1048576) + " MB";
  }
  if (bytes >= 1024 && bytes % 1024 == 0) {
    return std::to_string(bytes / 1024) + " KB";
  }
  return std::to_string(bytes) + " B";
}

// Takes the last entry as the largest, so thread_counts must not be empty and has to end with its
// highest count.
int max_threads() {
  return thread_counts.back();
}

// Expands the limit tables into rows in printing order. In each timed row a is the denominator and
// b the numerator, for the benchmark names and for the operations alike; swapping one pair but not
// the other would make the paired column show the inverse of the median column. Nothing is
// measured here: the operations are only prepared for target_table.
std::vector<target_row> collect_targets(const fixture& fx) {
  std::vector<target_row> rows;
  for (const auto& alg : all_algs()) {
    for (const auto& t : key_vs_floor_targets) {
      if (t.fam != alg.fam) {
        continue;
      }
      for (const char* op : {"encode", "decode"}) {
        const bool encode = std::strcmp(op, "encode") == 0;
        // The description reads "numerator ÷ denominator", but the fields are filled denominator
        // first: the floor goes into a and jwt-key into b. The text is also what the target filter
        // is matched against.
        rows.push_back(
            {std::string(alg.name) + " " + op + ": jwt-key ÷ " + contender_names[t.floor],
             main_name(alg, op, t.floor), main_name(alg, op, c_key), t.lim,
             op_of(fx, codec_for(fx, alg, t.floor), encode, &main_token(fx, alg)),
             op_of(fx, codec_for(fx, alg, c_key), encode, &main_token(fx, alg))});
      }
    }
  }
  for (const auto& t : verifier_targets) {
    const alg_desc& alg = alg_by_name(t.alg);
    rows.push_back({std::string(t.alg) + " decode: jwt-verifier ÷ " + contender_names[t.floor],
                    main_name(alg, "decode", t.floor), main_name(alg, "decode", c_verifier), t.lim,
                    op_of(fx, codec_for(fx, alg, t.floor), false, &main_token(fx, alg)),
                    op_of(fx, codec_for(fx, alg, c_verifier), false, &main_token(fx, alg))});
  }
  for (const auto& t : pem_vs_key_targets) {
    const alg_desc& alg = alg_by_name(t.alg);
    const bool encode = std::strcmp(t.op, "encode") == 0;
    // The trailing false and t.info fill the row's threads and info fields by position, so a new
    // field in target_row has to go after them or be added here too.
    rows.push_back({std::string(t.alg) + " " + t.op + ": jwt-pem ÷ jwt-key",
                    main_name(alg, t.op, c_key), main_name(alg, t.op, c_pem), t.lim,
                    op_of(fx, codec_for(fx, alg, c_key), encode, &main_token(fx, alg)),
                    op_of(fx, codec_for(fx, alg, c_pem), encode, &main_token(fx, alg)), false,
                    t.info});
  }
  for (const auto& t : peer_targets) {
    const alg_desc& alg = alg_by_name(t.alg);
    rows.push_back({std::string(t.alg) + " decode: libjwt ÷ jwt-key",
                    main_name(alg, "decode", c_key), main_name(alg, "decode", c_libjwt), t.lim,
                    op_of(fx, codec_for(fx, alg, c_key), false, &main_token(fx, alg)),
                    op_of(fx, codec_for(fx, alg, c_libjwt), false, &main_token(fx, alg))});
  }
  for (const auto& t : payload_growth_targets) {
    const alg_desc& alg = alg_by_name(t.alg);
    // Both sides use the same codec and differ only in the token, so the ratio shows growth with
    // size and not a difference between contenders.
    const codec* cd = codec_for(fx, alg, c_key);
    rows.push_back({std::string(t.alg) + " jwt-key: 64 KB ÷ 4 KB decode+verify",
                    payload_name(alg, 4096, c_key), payload_name(alg, 65536, c_key), t.lim,
                    op_of(fx, cd, false, &payload_token(fx, alg, 4096)),
                    op_of(fx, cd, false, &payload_token(fx, alg, 65536))});
  }
  for (const auto& t : payload_floor_targets) {
    const alg_desc& alg = alg_by_name(t.alg);
    // Both contenders decode the very same token, which is referred to by address and not copied
    // here.
    const std::string* token = &payload_token(fx, alg, t.size);
    rows.push_back({std::string(t.alg) + " decode+verify " + size_label(t.size) +
                        " payload: jwt-key ÷ floor-pads",
                    payload_name(alg, t.size, c_floor_pads), payload_name(alg, t.size, c_key),
                    t.lim, op_of(fx, codec_for(fx, alg, c_floor_pads), false, token),
                    op_of(fx, codec_for(fx, alg, c_key), false, token)});
  }
  {
    const alg_desc& alg = alg_by_name("HS256");
    const auto floor_op = op_of(fx, codec_for(fx, alg, c_floor_pads), false, &main_token(fx, alg));
    const auto key_op = op_of(fx, codec_for(fx, alg, c_key), false, &main_token(fx, alg));
    // The benchmark names stay empty because this row is counted, not timed; target_value returns
    // before it would look them up.
    target_row row{"HS256 decode+verify allocations: jwt-key ÷ floor-pads", "", "",
                   allocation_target};
    // The function is set only when both operations exist. Otherwise the row falls through to the
    // timing lookups with empty names, finds nothing and is reported as not measured.
    if (floor_op && key_op) {
      // Captures the operations by value, since the row is used long after this block's locals are
      // gone.
      row.counted = [floor_op, key_op] {
        return allocations_per_call(key_op) / allocations_per_call(floor_op);
      };
    }
    rows.push_back(row);
  }
  for (const auto& t : thread_targets) {
    const alg_desc& alg = alg_by_name(t.alg);
    // Here a is the control and b the contender, and the true after the operations marks a thread
    // row. That flag makes target_value compare speed-ups instead of times and target_table choose
    // paired_speedup_ratio.
    rows.push_back({std::string(t.alg) + " " + contender_names[t.contender] + ": " +
                        std::to_string(max_threads()) + "-thread speed-up ÷ control's",
                    control_name, threads_name(alg, t.contender), t.lim, control_op(fx),
                    op_of(fx, codec_for(fx, alg, t.contender), false, &main_token(fx, alg)), true,
                    t.info});
  }
  {
    // The kid token goes with the key set, so without a set the params::key side is given a null
    // codec too and neither side has anything to run.
    const codec* by_key = fx.kid_set ? codec_for(fx, alg_by_name(kid_alg), c_key) : nullptr;
    rows.push_back({std::string(kid_alg) + " decode, header kid: keys(set of " +
                        std::to_string(kid_set_size) + ") ÷ key",
                    kid_name(c_key), kid_name(kid_set_contender), kid_set_target,
                    op_of(fx, by_key, false, &fx.kid_token),
                    op_of(fx, fx.kid_set.get(), false, &fx.kid_token)});
  }
  for (const auto& t : jwk_vs_pem_targets) {
    const auto k = std::find_if(key_cases.begin(), key_cases.end(), [&](const key_case& kc) {
      return std::strcmp(kc.name, t.key) == 0;
    });
    // A target whose name matches no key case adds no row, so renaming a key case without changing
    // the target table drops the target from the report silently.
    if (k == key_cases.end()) {
      continue;
    }
    rows.push_back({std::string(k->name) + " key reading: key::from_jwk ÷ key::public_pem",
                    keyread_name(*k, km_jwt_key), keyread_name(*k, km_from_jwk), t.lim,
                    keyread_op(fx, *k, km_jwt_key), keyread_op(fx, *k, km_from_jwk)});
  }
  // Each key case brings its own limit. These are lower bounds: the generic reader has to take at
  // least reading_limit times as long as the text path.
  for (const key_case& k : key_cases) {
    rows.push_back({std::string(k.name) + " key reading: PEM_read_bio_* ÷ text path",
                    keyread_name(k, km_text_path),
                    keyread_name(k, km_generic),
                    {false, k.reading_limit},
                    keyread_op(fx, k, km_text_path),
                    keyread_op(fx, k, km_generic)});
  }
  return rows;
}

/// The ratio a target is about, from the median ("median") or the fastest
/// ("min") repetitions.
double target_value(const table_reporter& rep, const target_row& t, const char* stat) {
  // A counted row ignores the statistic and runs its count again on each call, so the median and
  // fastest columns each cost a fresh count.
  if (t.counted) {
    return t.counted();
  }
  if (!t.threads) {
    return rep.ns(t.b, 1, stat) / rep.ns(t.a, 1, stat);
  }
  // The times are per operation over all threads together, so 100 ns on one thread and 12.5 ns on
  // eight make a speed-up of 8. A missing figure makes the quotient NaN, which carries through to
  // the result.
  const auto speedup = [&](const std::string& name) {
    return rep.ns(name, 1, stat) / rep.ns(name, max_threads(), stat);
  };
  return speedup(t.b) / speedup(t.a);
}

// ---------------------------------------------------------------------------
// Formatting

std::string fmt_int(double v) {
  if (std::isnan(v)) {
    return "–";
  }
  const long long n = std::llround(v);
  // The sign is taken off first so that it does not count as a digit when the commas are placed.
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits remains: for 1234567 that is before
    // index 1, with six left, and before index 4, with three left, giving 1,234,567.
    if (i != 0 && (digits.size() - i) % 3 == 0) {
      out += ',';
    }
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

std::string fmt_ratio(double v, int decimals = 2) {
  if (std::isnan(v)) {
    return "–";
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f×", decimals, v);
  return buf;
}

// 1500 ns against a floor of 1000 ns gives "1,500 (1.50×)". If only the floor is missing, the time
// is still shown and the ratio alone becomes a dash.
std::string cell(double ns, double floor_ns) {
  if (std::isnan(ns)) {
    return "–";
  }
  return fmt_int(ns) + " (" + fmt_ratio(ns / floor_ns) + ")";
}

// ---------------------------------------------------------------------------
// The tables

std::string first_line_with(const char* path, const char* prefix) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 can match only at the start of the line, so it serves as a prefix
    // test.
    if (line.rfind(prefix, 0) == 0) {
      const auto colon = line.find(':');
      // Skips the colon and the blank after it, so "model name : X" yields "X". A line without a
      // colon is returned whole.
      return colon == std::string::npos ? line : line.substr(colon + 2);
    }
  }
  return "unknown";
}

void machine_table(std::ostream& out, const run_context& run) {
  // Zeroed first, so that the fields print as empty strings if uname fails.
  struct utsname u {};
  uname(&u);
  out << "### Machine\n\n";
  out << "- CPU: " << first_line_with("/proc/cpuinfo", "model name") << ", "
      << sysconf(_SC_NPROCESSORS_ONLN) << " online; benchmark threads pinned to CPUs";
  const auto& cpus = start_cpus();
  // Lists at most the first eight CPUs, to keep the line short on large machines.
  for (std::size_t i = 0; i < cpus.size() && i < 8; ++i) {
    out << (i == 0 ? " " : ",") << cpus[i];
  }
  out << (pinning() ? "" : " (pinning off)") << "\n"
      << "- System: " << u.sysname << ' ' << u.release << ' ' << u.machine
      << "; load average at start " << run.load_at_start << ", at end " << load_average() << "\n"
      << "- " << OpenSSL_version(OPENSSL_VERSION) << "; nlohmann::json "
      << NLOHMANN_JSON_VERSION_MAJOR << '.' << NLOHMANN_JSON_VERSION_MINOR << '.'
      << NLOHMANN_JSON_VERSION_PATCH << "; libjwt " << JWT_BENCH_LIBJWT_VERSION << "; compiler "
      << __VERSION__ << "\n";
  out << '\n';
}

void main_table(std::ostream& out, const table_reporter& rep) {
  out << "### Encode and decode+verify, six-claim token (median ns/op; ratio to the floor)\n\n";
  out << "| algorithm | operation |";
  for (int c = 0; c < c_count; ++c) {
    out << ' ' << contender_names[c] << " |";
  }
  out << "\n|---|---|";
  for (int c = 0; c < c_count; ++c) {
    out << "---:|";
  }
  out << '\n';
  for (const auto& alg : all_algs()) {
    for (const char* op : {"encode", "decode"}) {
      // The floor's time is fetched once per row, as it is both the first figure and the divisor
      // of the cells that follow.
      const double floor_ns = rep.ns(main_name(alg, op, c_floor));
      out << "| " << alg.name << " | "
          << (std::strcmp(op, "encode") == 0 ? "encode" : "decode+verify") << " | "
          << fmt_int(floor_ns) << " |";
      // Starts at 1 because the floor was just written without a ratio. The headings run from 0,
      // so the columns line up only while c_floor is contender 0.
      for (int c = 1; c < c_count; ++c) {
        out << ' ' << cell(rep.ns(main_name(alg, op, c)), floor_ns) << " |";
      }
      out << '\n';
    }
  }
  out << "\nfloor: OpenSSL 3 + nlohmann::json directly, keys parsed once, no per-call fetch, "
         "contexts prepared once and copied per call. floor-init: the same, but "
         "EVP_DigestSignInit/EVP_DigestVerifyInit per call. floor-PEM_read: floor-init with "
         "PEM_read_bio_PrivateKey/PEM_read_bio_PUBKEY per call. jwt-pem: this library with "
         "params::secret(PEM text); jwt-key: with params::key(jwt::key); jwt-verifier: decode "
         "through a jwt::verifier made once with params::key(jwt::key) (encode as jwt-key).\n\n";
}

void pem_text_table(std::ostream& out, const table_reporter& rep) {
  out << "### The PEM-text path end to end: floor-PEM_read ÷ jwt-pem (both read the key "
         "text on every call; the rest of the work is the same)\n\n"
         "| algorithm | encode | decode+verify |\n|---|---:|---:|\n";
  for (const auto& alg : all_algs()) {
    // HMAC algorithms have no PEM key to read, so the comparison does not apply to them.
    if (alg.fam == family::hmac) {
      continue;
    }
    out << "| " << alg.name << " |";
    for (const char* op : {"encode", "decode"}) {
      // The floor is the numerator here, unlike in the main table, so a value above 1 means that
      // jwt-pem is the faster of the two.
      out << ' '
          << fmt_ratio(rep.ns(main_name(alg, op, c_floor_pem)) / rep.ns(main_name(alg, op, c_pem)))
          << " |";
    }
    out << '\n';
  }
  out << '\n';
}

void payload_tables(std::ostream& out, const table_reporter& rep, const fixture& fx) {
  out << "### Payload size, decode+verify (median ns/op; ratio to the floor)\n\n";
  out << "| algorithm | payload JSON |";
  for (int c : payload_contenders) {
    out << ' ' << contender_names[c] << " |";
  }
  out << "\n|---|---:|";
  for (std::size_t i = 0; i < payload_contenders.size(); ++i) {
    out << "---:|";
  }
  out << '\n';
  for (const char* name : payload_algs) {
    const alg_desc& alg = alg_by_name(name);
    for (std::size_t size : payload_sizes) {
      const double floor_ns = rep.ns(payload_name(alg, size, c_floor));
      // The row shows the actual number of JSON bytes, not the nominal size. at() throws if the
      // fixture has no entry for a size in payload_sizes.
      out << "| " << name << " | " << fmt_int(static_cast<double>(fx.payload_bytes.at(size)))
          << " B | " << fmt_int(floor_ns) << " |";
      for (int c : payload_contenders) {
        // The floor already has its cell, so it is passed over. For the cells to sit under their
        // headings it must come first in payload_contenders.
        if (c != c_floor) {
          out << ' ' << cell(rep.ns(payload_name(alg, size, c)), floor_ns) << " |";
        }
      }
      out << '\n';
    }
  }
  out << "\n64 KB ÷ 4 KB time (16× the bytes; linear growth is 16×):\n\n| algorithm |";
  for (int c : payload_contenders) {
    out << ' ' << contender_names[c] << " |";
  }
  out << "\n|---|";
  for (std::size_t i = 0; i < payload_contenders.size(); ++i) {
    out << "---:|";
  }
  out << '\n';
  for (const char* name : payload_algs) {
    const alg_desc& alg = alg_by_name(name);
    out << "| " << name << " |";
    for (int c : payload_contenders) {
      // Uses the same two sizes as the growth targets. If either was not benchmarked the quotient
      // is NaN and prints as a dash; 3200 ns against 200 ns prints as 16.0×.
      const double growth =
          rep.ns(payload_name(alg, 65536, c)) / rep.ns(payload_name(alg, 4096, c));
      out << ' ' << fmt_ratio(growth, 1) << " |";
    }
    out << '\n';
  }
}

void thread_table(std::ostream& out, const table_reporter& rep) {
  out << "\n### Threads, decode+verify of the six-claim token (operations per second, all "
         "threads together; speed-up over one thread)\n\n";
  struct column {
    std::string label, name;
  };
  // The columns are gathered before anything is written, because the headings, the rows and the
  // closing line must all walk them in the same order.
  std::vector<column> cols = {{"control (split + parse JSON)", control_name}};
  for (const char* name : thread_algs) {
    const alg_desc& alg = alg_by_name(name);
    const std::vector<int> contenders = thread_contenders(alg);
    // The library first, then the floor, then the PEM-text form.
    for (int c : {c_key, c_floor, c_floor_pads, c_pem}) {
      // Contenders without thread rows for this algorithm get no column at all, instead of a
      // column of dashes.
      if (std::find(contenders.begin(), contenders.end(), c) != contenders.end()) {
        cols.push_back({std::string(name) + " " + contender_names[c], threads_name(alg, c)});
      }
    }
  }
  out << "| threads |";
  for (const auto& col : cols) {
    out << ' ' << col.label << " |";
  }
  out << "\n|---:|";
  for (std::size_t i = 0; i < cols.size(); ++i) {
    out << "---:|";
  }
  out << '\n';
  for (int n : thread_counts) {
    out << "| " << n << " |";
    for (const auto& col : cols) {
      const double ns = rep.ns(col.name, n);
      // ns is already the time per operation over all threads, so 1e9 / ns is the total rate: 250
      // ns gives 4,000,000/s. The speed-up needs a 1-thread run of the same benchmark and is a
      // dash without one.
      out << ' ' << fmt_int(1e9 / ns) << "/s (" << fmt_ratio(rep.ns(col.name, 1) / ns, 1) << ") |";
    }
    out << '\n';
  }
  const int most = max_threads();
  // Dividing by the control's speed-up takes out what the machine itself fails to scale. If the
  // control reaches 6× on eight threads and a column 5.4×, the column shows 0.90. The control's
  // own column is therefore 1.00 whenever it was measured.
  const double control_speedup = rep.ns(control_name, 1) / rep.ns(control_name, most);
  out << "| " << most << "-thread speed-up ÷ control's |";
  for (const auto& col : cols) {
    const double speedup = rep.ns(col.name, 1) / rep.ns(col.name, most);
    out << ' ' << fmt_ratio(speedup / control_speedup) << " |";
  }
  out << '\n';
}

void keyread_table(std::ostream& out, const table_reporter& rep) {
  out << "\n### Reading one PEM key (median ns/op)\n\n"
         "| key | PEM_read_bio_* | OSSL_DECODER, typed | text path | PEM_read_bio_* ÷ text path | "
         "jwt::key::*_pem | jwt::key::from_jwk | OSSL_DECODER, typed, context reused |\n"
         "|---|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const key_case& k : key_cases) {
    // Only these two times are kept in variables, as they appear both as figures and in the ratio
    // between them.
    const double generic = rep.ns(keyread_name(k, km_generic));
    const double text = rep.ns(keyread_name(k, km_text_path));
    out << "| " << k.name << " | " << fmt_int(generic) << " | "
        << fmt_int(rep.ns(keyread_name(k, km_typed))) << " | " << fmt_int(text) << " | "
        << fmt_ratio(generic / text) << " | " << fmt_int(rep.ns(keyread_name(k, km_jwt_key)))
        << " | " << fmt_int(rep.ns(keyread_name(k, km_from_jwk))) << " | "
        << fmt_int(rep.ns(keyread_name(k, km_reused))) << " |\n";
  }
  out << "\ntext path: the reading step of the PEM-text signers (PEMSign<RS256 or "
         "ES256>::load_key, "
         "and for a public key the verifier's reading step). jwt::key::*_pem also prepares a "
         "signing or verifying context per digest; jwt::key::from_jwk reads the key's JWK "
         "(key::to_jwk, with the private members for a private key) and prepares the same "
         "contexts. The reused context is not a contender (one "
         "context cannot serve two threads); it shows what of the typed decoder's cost is the "
         "set-up of its context.\n";
}

void kid_table(std::ostream& out, const table_reporter& rep, const fixture& fx) {
  // The params::key time is the divisor of the ratio, so the last column shows what looking the
  // key up in the set adds: 1.02× means two percent more.
  const double by_key = rep.ns(kid_name(c_key));
  out << "\n### Key selection by kid, " << kid_alg
      << " decode+verify of a token with a header \"kid\" (median ns/op)\n\n"
      << "| params::key(key) | params::keys(set) | keys(set) ÷ key |\n|---:|---:|---:|\n| "
      << fmt_int(by_key) << " | " << fmt_int(rep.ns(kid_name(kid_set_contender))) << " | "
      << fmt_ratio(rep.ns(kid_name(kid_set_contender)) / by_key) << " |\n\nThe set ("
      << "jwt::key_set::from_jwks): "
      << (fx.kid_set_contents.empty() ? std::string("not made") : fx.kid_set_contents) << ".\n";
}

// Unlike the timing tables, this one does not use the reporter: it runs the operations while
// printing, so its figures are there even when no benchmark was selected.
void allocation_table(std::ostream& out, const fixture& fx) {
  static constexpr int contenders[] = {c_floor, c_floor_pads, c_key, c_pem, c_floor_pem};
  out << "\n### Allocations per call (operator new";
  out << (openssl_counted() ? " and OpenSSL's allocations" : "; OpenSSL's were not counted");
  out << ")\n\n| algorithm | operation |";
  for (int c : contenders) {
    out << ' ' << contender_names[c] << " |";
  }
  out << "\n|---|---|";
  for (std::size_t i = 0; i < sizeof contenders / sizeof contenders[0]; ++i) {
    out << "---:|";
  }
  out << '\n';
  for (const auto& alg : all_algs()) {
    for (const char* op : {"encode", "decode"}) {
      const bool encode = std::strcmp(op, "encode") == 0;
      out << "| " << alg.name << " | " << (encode ? "encode" : "decode+verify") << " |";
      for (int c : contenders) {
        const auto f = op_of(fx, codec_for(fx, alg, c), encode, &main_token(fx, alg));
        // The dash stays in the buffer when the contender has no operation for this algorithm, and
        // is overwritten by the count otherwise.
        char buf[32] = "–";
        if (f) {
          std::snprintf(buf, sizeof buf, "%.1f", allocations_per_call(f, 50));
        }
        out << ' ' << buf << " |";
      }
      out << '\n';
    }
  }
  out << "\nlibjwt is left out: it allocates with malloc, which is not counted.\n";
}

// Measures and judges the targets row by row. A row gets up to three ratios, of which one decides:
// the paired one if it could be taken, otherwise the one from the benchmark medians. Rows marked
// info are printed without a verdict and enter neither total.
void target_table(std::ostream& out, const table_reporter& rep, const fixture& fx,
                  const run_context& run) {
  out << "\n### Targets\n\n"
         "paired: the two operations of the ratio run in alternating chunks of about 1 ms on one "
         "CPU, and the median of the per-round ratios is taken, so that the machine's slow spells "
         "fall on both alike (for the thread rows: rounds of 25 ms on 1 and on "
      << max_threads()
      << " threads of the "
         "contender and of the control); the verdict uses it. "
         "median and fastest: the ratios of the Google Benchmark medians and of the fastest "
         "repetitions above.\n\n"
         "| target | paired | median | fastest | limit | verdict |\n"
         "|---|---:|---:|---:|---:|---|\n";
  int met = 0;
  int counted = 0;
  // The paired chunks run on this thread, so it is held on one CPU for them. The pools of the
  // thread rows pin their own threads.
  pin(0);
  // An empty filter becomes ".", which any non-empty description matches. Rows that are filtered
  // out are neither measured nor included in the totals below.
  const std::regex filter(run.target_filter.empty() ? std::string(".") : run.target_filter);
  for (const auto& t : collect_targets(fx)) {
    if (!std::regex_search(t.what, filter)) {
      continue;
    }
    double paired = std::nan("");
    if (t.counted) {
      paired = t.counted();
    } else if (t.op_a && t.op_b && run.paired_seconds > 0) {
      // The argument orders differ: paired_speedup_ratio takes the contender first and the control
      // second, while paired_ratio takes the denominator first. Thread rows get twice the time
      // because a round is four slices of 25 ms, about 100 ms, against some 2 ms for an ordinary
      // round.
      paired = t.threads
                   ? paired_speedup_ratio(t.op_b, t.op_a, max_threads(), 2 * run.paired_seconds)
                   : paired_ratio(t.op_a, t.op_b, run.paired_seconds);
    }
    const double median = target_value(rep, t, "median");
    // A paired value wins over the median, so a row can be met although its median column lies
    // beyond the limit, or the other way round.
    const double judged = std::isnan(paired) ? median : paired;
    const bool measured = !std::isnan(judged);
    // A strict limit differs only at equality: 1.00 meets "≤ 1.00" but misses "< 1.00". The
    // comparison uses the unrounded value, so 1.104 prints as 1.10× and still misses a limit of
    // 1.10. The test on measured keeps NaN out of the comparison.
    const bool ok =
        measured && (t.lim.at_most ? (t.lim.strict ? judged < t.lim.value : judged <= t.lim.value)
                                   : (t.lim.strict ? judged > t.lim.value : judged >= t.lim.value));
    met += ok && !t.info ? 1 : 0;
    // Rows that could not be measured still count here, so the total covers the judged targets
    // that passed the filter, not just those with a figure.
    counted += t.info ? 0 : 1;
    out << "| " << t.what << " | " << fmt_ratio(paired) << " | " << fmt_ratio(median) << " | "
        << fmt_ratio(target_value(rep, t, "min")) << " | "
        << (t.lim.at_most ? (t.lim.strict ? "< " : "≤ ") : (t.lim.strict ? "> " : "≥ "))
        << fmt_ratio(t.lim.value) << " | "
        << (t.info     ? "(for comparison)"
            : ok       ? "met"
            : measured ? "**missed**"
                       : "not measured")
        << " |\n";
  }
  out << '\n' << met << " of " << counted << " targets met (the others missed or not measured).\n";
}

} // namespace

// Builds the report in memory and returns it as one string. The order of the calls is the order of
// the sections, and it also matters for timing: the machine table comes first, so its closing load
// average is sampled before the allocation and target tables put their own load on the machine.
std::string print_tables(const table_reporter& rep, const fixture& fx, const run_context& run) {
  std::ostringstream out;
  machine_table(out, run);
  main_table(out, rep);
  pem_text_table(out, rep);
  payload_tables(out, rep, fx);
  thread_table(out, rep);
  keyread_table(out, rep);
  kid_table(out, rep, fx);
  allocation_table(out, fx);
  target_table(out, rep, fx, run);
  if (!fx.notes.empty()) {
    out << "\nNotes:\n";
    for (const auto& n : fx.notes) {
      out << "- " << n << '\n';
    }
  }
  return out.str();
}

} // namespace bench
