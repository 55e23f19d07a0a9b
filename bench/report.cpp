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
#include "targets.hpp"

#ifndef JWT_BENCH_LIBJWT_VERSION
// Collects the finished Google Benchmark runs and turns them into the Markdown report.
// table_reporter files each time under the row's name and thread count, and the table functions
// rebuild the same names to look the times up with ns. A row that did not run comes back as NaN,
// which passes through the ratios and is printed as a dash, so no table needs a separate check for
// absent rows. The allocation and target tables also run operations themselves, so building the
// report takes measuring time.
#define JWT_BENCH_LIBJWT_VERSION "unknown"
#endif

namespace bench {

void table_reporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const auto& r : runs) {
    // A failed run is not stored, so its row later reads as absent instead of as a misleading
    // time.
    if (r.error_occurred) {
      continue;
    }
    // function_name is the registered name without the suffixes Google Benchmark adds for options,
    // so a lookup needs only the name and the thread count, as in "pkey/RS256/sign/jwt-pem|1".
    const std::string key = r.run_name.function_name + "|" + std::to_string(r.threads);
    if (r.run_type == Run::RT_Aggregate) {
      // The adjusted time is in the unit the benchmark was registered with, so a row must use
      // nanoseconds for ns to return nanoseconds.
      aggregates_[r.aggregate_name][key] = r.GetAdjustedRealTime();
    } else {
      samples_[key].push_back(r.GetAdjustedRealTime());
    }
  }
}

double table_reporter::ns(const std::string& name, int threads, const std::string& stat) const {
  const std::string key = name + "|" + std::to_string(threads);
  // An aggregate computed by Google Benchmark is preferred; the single runs are consulted only
  // when this statistic is absent for the row.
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
  std::vector<double> v = s->second;
  if (stat == "min") {
    return *std::min_element(v.begin(), v.end());
  }
  // Without an aggregate, every statistic other than "min" is answered with the median.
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

/// The ratio a target is about, from the median ("median") or the fastest
/// ("min") repetitions.
double target_value(const table_reporter& rep, const target_row& t, const char* stat) {
  // A counted target does not come from the timed rows, so stat has no effect on it.
  if (t.counted) {
    return t.counted();
  }
  if (!t.threads) {
    // The time of b over the time of a: with a at 100 ns and b at 150 ns the value is 1.50, so
    // above 1 means that b is slower.
    return rep.ns(t.b, 1, stat) / rep.ns(t.a, 1, stat);
  }
  const auto speedup = [&](const std::string& name) {
    // Speed-up is the one-thread time over the time at max_threads(): 800 ns against 100 ns gives
    // 8. Both thread counts must have been run, or the result is NaN.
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
  // The sign is taken off before grouping and put back at the end, so that -123456 becomes
  // "-123,456" with no comma after the minus.
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the number of digits still to come is a multiple of three: for
    // 1234567 that is at i = 1 (six left) and i = 4 (three left), giving 1,234,567.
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

std::string cell(double ns, double floor_ns) {
  if (std::isnan(ns)) {
    return "–";
  }
  // 1500 ns over a floor of 1000 ns gives "1,500 (1.50×)". If only the floor is absent, the time
  // still shows and the ratio is a dash.
  return fmt_int(ns) + " (" + fmt_ratio(ns / floor_ns) + ")";
}

// ---------------------------------------------------------------------------
// The tables

std::string first_line_with(const char* path, const char* prefix) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 tests only the start of the line, so a prefix that occurs later in a
    // line does not match.
    if (line.rfind(prefix, 0) == 0) {
      const auto colon = line.find(':');
      // Skips the colon and the one space after it, as in "model name : X". A file that cannot be
      // opened, or has no such line, ends in "unknown".
      return colon == std::string::npos ? line : line.substr(colon + 2);
    }
  }
  return "unknown";
}

void machine_table(std::ostream& out, const run_context& run) {
  // Zeroed first, so the fields are empty strings if uname fails; its result is not checked.
  struct utsname u {};
  uname(&u);
  out << "### Machine\n\n";
  out << "- CPU: " << first_line_with("/proc/cpuinfo", "model name") << ", "
      << sysconf(_SC_NPROCESSORS_ONLN) << " online; benchmark threads pinned to CPUs";
  const auto& cpus = start_cpus();
  // At most eight CPUs are listed, to keep the line short on a large machine.
  for (std::size_t i = 0; i < cpus.size() && i < 8; ++i) {
    out << (i == 0 ? " " : ",") << cpus[i];
  }
  // The load "at end" is read while this table is built: after the benchmark rows, but before the
  // allocation and target tables run their own operations.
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
  // The header goes through the contenders from 0, while each row prints the floor first and then
  // goes on from 1. The columns match only as long as c_floor is the first contender.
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
      const double floor_ns = rep.ns(main_name(alg, op, c_floor));
      out << "| " << alg.name << " | "
          << (std::strcmp(op, "encode") == 0 ? "encode" : "decode+verify") << " | "
          << fmt_int(floor_ns) << " |";
      for (int c = 1; c < c_count; ++c) {
        // A contender without a row for this algorithm prints a dash, which keeps the later
        // columns in place.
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
    // HMAC algorithms use a shared secret and have no PEM key to read.
    if (alg.fam == family::hmac) {
      continue;
    }
    out << "| " << alg.name << " |";
    for (const char* op : {"encode", "decode"}) {
      // The floor is the numerator here, unlike in the main table: 300 ns for the floor and 200 ns
      // for the library give 1.50×, so above 1 means the library is faster.
      out << ' '
          << fmt_ratio(rep.ns(main_name(alg, op, c_floor_pem)) / rep.ns(main_name(alg, op, c_pem)))
          << " |";
    }
    out << '\n';
  }
  out << '\n';
}

void text_sign_table(std::ostream& out, const table_reporter& rep) {
  out << "### Signing from key text, encode (median ns/op)\n\n"
         "| algorithm | floor-fromdata | jwt-pem | jwt-pem ÷ floor-fromdata | jwt-key | "
         "floor-fromdata ÷ jwt-key |\n|---|---:|---:|---:|---:|---:|\n";
  for (const auto& alg : all_algs()) {
    const double text_floor = rep.ns(main_name(alg, "encode", c_floor_text));
    // An algorithm with no floor-fromdata time has nothing to compare with, so its whole line is
    // dropped.
    if (std::isnan(text_floor)) {
      continue;
    }
    const double pem = rep.ns(main_name(alg, "encode", c_pem));
    const double key = rep.ns(main_name(alg, "encode", c_key));
    out << "| " << alg.name << " | " << fmt_int(text_floor) << " | " << fmt_int(pem) << " | "
        << fmt_ratio(pem / text_floor) << " | " << fmt_int(key) << " | "
        << fmt_ratio(text_floor / key) << " |\n";
  }
  out << "\nfloor-fromdata: the PEM text imported on every call the cheapest way OpenSSL 3.0 "
         "offers without deprecated calls (Base64 and PKCS#8 DER walked by hand, "
         "EVP_PKEY_fromdata on a context prepared once), then the token built and signed once "
         "with that fresh key. floor-fromdata ÷ jwt-key is what a freshly made key costs "
         "OpenSSL beyond a parsed one.\n\n";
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
      // Prints the real length of the JSON, not the nominal size that names the row. The at() call
      // throws if the fixture has no entry for one of payload_sizes.
      out << "| " << name << " | " << fmt_int(static_cast<double>(fx.payload_bytes.at(size)))
          << " B | " << fmt_int(floor_ns) << " |";
      for (int c : payload_contenders) {
        // The floor was already printed as the first column, so it has to come first in
        // payload_contenders for the header to fit.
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
      // Both sizes must be among payload_sizes, or the cell is a dash. 10,000 ns at 4 KB and
      // 120,000 ns at 64 KB give 12.0×; a fixed cost per call pulls the figure below 16×.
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
  // The control column comes first because the last line of the table divides each speed-up by the
  // control's.
  std::vector<column> cols = {{"control (split + parse JSON)", control_name}};
  for (const char* name : thread_algs) {
    const alg_desc& alg = alg_by_name(name);
    const std::vector<int> contenders = thread_contenders(alg);
    // The library first, then the floor, then the PEM-text form.
    for (int c : {c_key, c_floor, c_floor_pads, c_pem}) {
      // The inner list fixes the order of the columns; a contender that is not run on threads for
      // this algorithm gets no column at all.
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
      // The time is per operation over all threads together, so its inverse is the total rate: 500
      // ns is 2,000,000/s, and against 2000 ns on one thread the speed-up is 4.0×.
      out << ' ' << fmt_int(1e9 / ns) << "/s (" << fmt_ratio(rep.ns(col.name, 1) / ns, 1) << ") |";
    }
    out << '\n';
  }
  const int most = max_threads();
  const double control_speedup = rep.ns(control_name, 1) / rep.ns(control_name, most);
  out << "| " << most << "-thread speed-up ÷ control's |";
  for (const auto& col : cols) {
    const double speedup = rep.ns(col.name, 1) / rep.ns(col.name, most);
    // Dividing by the control's speed-up takes out what the machine itself loses with more
    // threads: 6.84 for a row against 7.20 for the control gives 0.95×. The control's own cell is
    // 1.00×.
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
    // These two times are kept because they also form the ratio column; above 1 means the text
    // path is faster than PEM_read_bio_*.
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
  // The time with a single given key is the divisor, so the last column shows the cost of picking
  // the key from the set.
  const double by_key = rep.ns(kid_name(c_key));
  out << "\n### Key selection by kid, " << kid_alg
      << " decode+verify of a token with a header \"kid\" (median ns/op)\n\n"
      << "| params::key(key) | params::keys(set) | keys(set) ÷ key |\n|---:|---:|---:|\n| "
      << fmt_int(by_key) << " | " << fmt_int(rep.ns(kid_name(kid_set_contender))) << " | "
      << fmt_ratio(rep.ns(kid_name(kid_set_contender)) / by_key) << " |\n\nThe set ("
      << "jwt::key_set::from_jwks): "
      << (fx.kid_set_contents.empty() ? std::string("not made") : fx.kid_set_contents) << ".\n";
}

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
        // The counts are taken here by running the operation, not read from the reporter. An empty
        // function means that the contender has no such operation, and the dash stays in the
        // buffer.
        const auto f = op_of(fx, codec_for(fx, alg, c), encode, &main_token(fx, alg));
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
  // Pins the calling thread before any paired measurement, so that both operations of a ratio run
  // on the same CPU.
  pin(0);
  // With no filter given, "." matches every target that has a text. The pattern is searched
  // anywhere in the text, and an invalid one makes std::regex throw.
  const std::regex filter(run.target_filter.empty() ? std::string(".") : run.target_filter);
  for (const auto& t : collect_targets(fx)) {
    // A filtered target is neither measured nor included in the totals of the last line.
    if (!std::regex_search(t.what, filter)) {
      continue;
    }
    // NaN stands for not measured; it stays when the target lacks one of its operations or the
    // paired time is zero.
    double paired = std::nan("");
    if (t.counted) {
      paired = t.counted();
    } else if (t.op_a && t.op_b && run.paired_seconds > 0) {
      // The thread form takes b before a and the plain form a before b. The thread form also gets
      // twice the time.
      paired = t.threads
                   ? paired_speedup_ratio(t.op_b, t.op_a, max_threads(), 2 * run.paired_seconds)
                   : paired_ratio(t.op_a, t.op_b, run.paired_seconds);
    }
    const double median = target_value(rep, t, "median");
    // The paired ratio decides; the median of the benchmark rows is used only where there is no
    // paired one.
    const double judged = std::isnan(paired) ? median : paired;
    const bool measured = !std::isnan(judged);
    // The unrounded value is compared: with a limit of at most 1.02, a ratio of 1.024 is missed
    // although the table shows 1.02× for it. The measured flag keeps an absent value from being
    // reported as missed.
    const bool ok =
        measured && (t.lim.at_most ? (t.lim.strict ? judged < t.lim.value : judged <= t.lim.value)
                                   : (t.lim.strict ? judged > t.lim.value : judged >= t.lim.value));
    // Targets marked info are shown for comparison and enter neither total.
    met += ok && !t.info ? 1 : 0;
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

// Call this after the benchmarks have run, since rep must already hold their times. The tables are
// collected in a string and returned, so nothing is written out here.
std::string print_tables(const table_reporter& rep, const fixture& fx, const run_context& run) {
  std::ostringstream out;
  machine_table(out, run);
  main_table(out, rep);
  pem_text_table(out, rep);
  text_sign_table(out, rep);
  payload_tables(out, rep, fx);
  thread_table(out, rep);
  keyread_table(out, rep);
  kid_table(out, rep, fx);
  allocation_table(out, fx);
  target_table(out, rep, fx, run);
  // Notes come last and the heading is left out when there are none.
  if (!fx.notes.empty()) {
    out << "\nNotes:\n";
    for (const auto& n : fx.notes) {
      out << "- " << n << '\n';
    }
  }
  return out.str();
}

} // namespace bench
