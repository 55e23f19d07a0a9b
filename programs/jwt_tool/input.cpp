// input.cpp - reading streams, files and the token argument of the jwt tool.
#include "tool.hpp"

#include <cerrno>
#include <cstring>
#include <iostream>

#include <unistd.h>

#include "cli_support.hpp"

namespace jwt_tool {

/// Reads a stream to its end; `what` names it in messages.
std::string read_all(std::FILE* in, std::size_t limit, const std::string& what) {
  std::string data;
  char buffer[65536];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, in);
    data.append(buffer, n);
    // The test follows the append, so data may briefly exceed the limit by up to one buffer;
    // exactly limit bytes are accepted.
    if (data.size() > limit) {
      throw input_too_large(what + " is larger than " + std::to_string(limit) + " bytes");
    }
    // A short count means end of stream or an error, and ferror tells which. A stream of exactly
    // 65536 bytes fills the buffer once, then a second read returns 0 and ends the loop.
    if (n < sizeof buffer) {
      if (std::ferror(in)) {
        throw input_error("cannot read " + what + ": " + std::strerror(errno));
      }
      return data;
    }
  }
}

std::string read_file(const std::string& path, std::size_t limit, const std::string& what) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    throw input_error("cannot read " + what + ": " + std::strerror(errno));
  }
  // The FILE has no owner that closes it, so both the normal path and any exception from read_all
  // must close it here.
  try {
    std::string data = read_all(in, limit, what);
    std::fclose(in);
    return data;
  } catch (...) {
    std::fclose(in);
    throw;
  }
}

/// The token from the argument, or from standard input for "-" or no argument.
std::string read_token(bool given, const std::string& argument, bool secret_from_stdin) {
  std::string note;
  // An argument given as "" enters this branch and is refused as empty instead of falling back to
  // standard input.
  if (given && argument != "-") {
    std::string token(token_text(argument, false, note));
    if (token.empty()) {
      throw usage_error("the token argument is empty");
    }
    if (!note.empty()) {
      std::cerr << "jwt: note: " << note << "\n";
    }
    return token;
  }
  // One stream cannot deliver both values, so this is refused before anything is read from it.
  if (secret_from_stdin) {
    throw usage_error("the token and the secret cannot both come from standard input: pass the "
                      "token as an argument, or the key with --key FILE or --secret-env NAME");
  }
  // Only a missing argument is refused on a terminal; an explicit "-" still reads what is typed.
  if (!given && ::isatty(STDIN_FILENO) == 1) {
    throw usage_error("no token: pass it as an argument, or pipe it to standard input");
  }
  std::string text;
  try {
    text = read_all(stdin, max_token_bytes, "the token on standard input");
  } catch (const input_too_large& e) {
    // Turns an oversized token into a refusal, so main returns exit_refused and not the status for
    // unreadable input.
    throw refused_error(e.what());
  }
  std::string token(token_text(text, true, note));
  if (token.empty()) {
    throw usage_error("no token on standard input");
  }
  if (!note.empty()) {
    std::cerr << "jwt: note: " << note << "\n";
  }
  return token;
}

} // namespace jwt_tool
