// The checks that <jwt/algorithm.hpp> asserts of algorithm_table, given
// tables with one fault each: every check must refuse its fault, and the
// library's table must pass them all. Compiled (nothing runs) by g++ with
// -fsanitize=undefined, where the checks must stay constant expressions.
#include <jwt/algorithm.hpp>

namespace {

using jwt::alg_digest;
using jwt::alg_family;
using jwt::algorithm;
using jwt::algorithm_info;
using jwt::detail::key_slots_dense;
using jwt::detail::none_first;
using jwt::detail::rows_unique;

constexpr algorithm_info row(algorithm alg, const char* name, alg_family family,
                             std::uint8_t slot) {
  return {alg, name, family, 0, alg_digest::sha256, slot, 0, nullptr, 0};
}

constexpr algorithm_info none_row = row(algorithm::NONE, "NONE", alg_family::none, 0);

// A sound table: none, two HMAC rows, RS and PS numbered as one RSA key's,
// and two EdDSA rows of different key types numbered as one Edwards key's.
constexpr algorithm_info sound[] = {
    none_row,
    row(algorithm::HS256, "HS256", alg_family::hmac, 0),
    row(algorithm::HS384, "HS384", alg_family::hmac, 1),
    row(algorithm::RS256, "RS256", alg_family::rsa, 0),
    row(algorithm::PS256, "PS256", alg_family::rsa_pss, 1),
    row(algorithm::Ed25519, "Ed25519", alg_family::eddsa, 0),
    row(algorithm::Ed448, "Ed448", alg_family::eddsa, 1),
};
static_assert(key_slots_dense(sound) && rows_unique(sound) && none_first(sound), "");
static_assert(key_slots_dense(jwt::algorithm_table) && rows_unique(jwt::algorithm_table) &&
                  none_first(jwt::algorithm_table),
              "");

// key_slots_dense: two rows of one key on the same slot (RS and PS), and a hole.
constexpr algorithm_info rsa_and_pss_share_a_slot[] = {
    none_row,
    row(algorithm::RS256, "RS256", alg_family::rsa, 0),
    row(algorithm::PS256, "PS256", alg_family::rsa_pss, 0),
};
constexpr algorithm_info hmac_slot_hole[] = {
    none_row,
    row(algorithm::HS256, "HS256", alg_family::hmac, 0),
    row(algorithm::HS384, "HS384", alg_family::hmac, 2),
};
static_assert(!key_slots_dense(rsa_and_pss_share_a_slot), "");
static_assert(!key_slots_dense(hmac_slot_hole), "");

// rows_unique: an enumerator twice, and a name twice in another letter case.
constexpr algorithm_info enumerator_twice[] = {
    none_row,
    row(algorithm::HS256, "HS256", alg_family::hmac, 0),
    row(algorithm::HS256, "HS384", alg_family::hmac, 1),
};
constexpr algorithm_info name_twice_folded[] = {
    none_row,
    row(algorithm::EdDSA, "EdDSA", alg_family::eddsa, 0),
    row(algorithm::Ed25519, "EDDSA", alg_family::eddsa, 1),
};
constexpr algorithm_info prefix_names[] = {
    none_row,
    row(algorithm::ES256, "ES256", alg_family::ecdsa, 0),
    row(algorithm::ES256K, "ES256K", alg_family::ecdsa, 1),
};
static_assert(!rows_unique(enumerator_twice), "");
static_assert(!rows_unique(name_twice_folded), "");
static_assert(rows_unique(prefix_names), "a name that extends another is a name of its own");

// none_first: none not first, a second row of family none, a row for a marker.
constexpr algorithm_info none_second[] = {
    row(algorithm::HS256, "HS256", alg_family::hmac, 0),
    none_row,
};
constexpr algorithm_info second_none_family[] = {
    none_row,
    row(algorithm::HS256, "HS256", alg_family::none, 0),
};
constexpr algorithm_info none_of_hmac_family[] = {
    row(algorithm::NONE, "NONE", alg_family::hmac, 0),
};
constexpr algorithm_info marker_row[] = {
    none_row,
    row(algorithm::UNKN, "UNKN", alg_family::hmac, 0),
};
static_assert(!none_first(none_second), "");
static_assert(!none_first(second_none_family), "");
static_assert(!none_first(none_of_hmac_family), "");
static_assert(!none_first(marker_row), "");

} // namespace
