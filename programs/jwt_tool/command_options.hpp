// command_options.hpp - the options of jws sign and verify, encrypt and
// decrypt, and the key options the commands share (command_options.cpp).
#pragma once

#include <CLI/CLI.hpp>

#include "tool.hpp"

namespace jwt_tool {

/// add_key_options adds --key, --secret-env and --secret-stdin to `cmd`,
/// each excluding the others; `purpose` names the key in the help text.
void add_key_options(CLI::App* cmd, key_options& key, const char* purpose);

/// The jws command: sign and verify any payload (jws_sign.cpp, jws_verify.cpp).
struct jws_commands {
  CLI::App* sign = nullptr;
  CLI::App* verify = nullptr;
};

/// add_jws adds "jws sign" and "jws verify", filling `s` and `v`.
jws_commands add_jws(CLI::App& app, jws_sign_options& s, jws_verify_options& v);

/// encrypt and decrypt (encrypt.cpp, decrypt.cpp).
struct jwe_commands {
  CLI::App* encrypt = nullptr;
  CLI::App* decrypt = nullptr;
};

/// add_jwe adds "encrypt" and "decrypt", filling `e` and `d`.
jwe_commands add_jwe(CLI::App& app, encrypt_options& e, decrypt_options& d);

} // namespace jwt_tool
