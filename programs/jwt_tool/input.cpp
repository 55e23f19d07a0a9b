// input.cpp - reading streams, files and the token argument of the jwt tool,
// and content in chunks with a progress line for long streams.
#include "tool.hpp"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

#include "cli_support.hpp"

namespace jwt_tool {

/// Reads a stream to its end; `what` names it in messages.
std::string read_all(std::FILE* in, std::size_t limit, const std::string& what) {
  // Memory stays bounded on an endless stream: the size is checked after each append, so at most
  // one buffer of 65536 bytes is held beyond the limit. A stream of exactly `limit` bytes passes.
  std::string data;
  char buffer[65536];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, in);
    data.append(buffer, n);
    if (data.size() > limit) {
      throw input_too_large(what + " is larger than " + std::to_string(limit) + " bytes");
    }
    // fread returns a short count only at the end of the stream or on an error, and ferror tells
    // the two apart. Without that test a failed read would pass as a complete, shorter text.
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
  try {
    std::string data = read_all(in, limit, what);
    std::fclose(in);
    return data;
  } catch (...) {
    // The FILE is a plain pointer, so it has to be closed by hand before the exception goes on;
    // rethrowing keeps its type, which lets callers tell input_too_large from other failures.
    std::fclose(in);
    throw;
  }
}

/// The token from the argument, or from standard input for "-" or no argument.
std::string read_token(bool given, const std::string& argument, bool secret_from_stdin) {
  std::string note;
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
  // Standard input can be read only once, so the clash is reported before anything is taken from
  // it.
  if (secret_from_stdin) {
    throw usage_error("the token and the secret cannot both come from standard input: pass the "
                      "token as an argument, or the key with --key FILE or --secret-env NAME");
  }
  // Only a missing argument is refused on a terminal; an explicit "-" still waits for typed input.
  if (!given && ::isatty(STDIN_FILENO) == 1) {
    throw usage_error("no token: pass it as an argument, or pipe it to standard input");
  }
  std::string text;
  try {
    text = read_all(stdin, max_token_bytes, "the token on standard input");
  } catch (const input_too_large& e) {
    // Too long a token counts as a refused token, not as a failure to read, so the exception
    // changes type here.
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

// --- Content in chunks, and the progress line ---------------------------------

std::string progress_text(const std::string& verb, std::uint64_t bytes, double seconds) {
  // 3145728 bytes in 2 seconds with the verb "read" give "jwt: 3.0 MiB read, 1.5 MiB/s". With no
  // time elapsed the rate is left out, which also avoids dividing by zero.
  const double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
  char line[128];
  if (seconds > 0) {
    std::snprintf(line, sizeof line, "jwt: %.1f MiB %s, %.1f MiB/s", mib, verb.c_str(),
                  mib / seconds);
  } else {
    std::snprintf(line, sizeof line, "jwt: %.1f MiB %s", mib, verb.c_str());
  }
  return line;
}

// The clock starts at construction, so the rate includes any wait for the first byte.
progress::progress(std::FILE* out, std::string verb, std::uint64_t threshold)
    : out_(out), verb_(std::move(verb)), threshold_(threshold), start_(clock::now()) {}

// When a read throws, unwinding ends a shown line here, so that whatever is printed next starts on
// a line of its own.
progress::~progress() {
  finish();
}

// A null stream means count but print nothing. The line goes to standard error, which keeps it out
// of a payload written to standard output.
std::FILE* progress::on_terminal() {
  return ::isatty(STDERR_FILENO) == 1 ? stderr : nullptr;
}

void progress::add(std::size_t n, clock::time_point now) {
  bytes_ += n;
  // The bytes are counted before this test, so the total is right even while nothing is shown.
  // Exactly `threshold_` bytes still show nothing.
  if (out_ == nullptr || finished_ || bytes_ <= threshold_) {
    return;
  }
  // At most four lines a second: a terminal redraws each one.
  if (!showing_ || now - shown_ >= std::chrono::milliseconds(250)) {
    show(now);
  }
}

void progress::finish(clock::time_point now) {
  if (finished_) {
    return;
  }
  // Set once, so an explicit finish followed by the destructor prints a single final line.
  // `showing_` becomes true only after add has found `out_` not null, hence no null test below.
  finished_ = true;
  if (showing_) {
    // Draws the final total, which the 250 ms spacing in add may have held back.
    show(now);
    std::fputc('\n', out_);
    std::fflush(out_);
  }
}

void progress::show(clock::time_point now) {
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // \x1b[K clears what is left of a longer line before it.
  std::fprintf(out_, "\r%s\x1b[K", progress_text(verb_, bytes_, seconds).c_str());
  std::fflush(out_);
  showing_ = true;
  shown_ = now;
}

// Standard input is borrowed: `owned` stays false and the destructor leaves it open. A throw from
// this constructor skips the destructor, and at both throws no file is open. Messages use `what`
// because `name` has been moved from.
input_stream::input_stream(const std::string& path, std::string name) : what(std::move(name)) {
  if (path == "-") {
    file = stdin;
    return;
  }
  if (path.empty()) {
    throw usage_error("the file name of " + what + " is empty");
  }
  file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    throw input_error("cannot read " + what + ": " + std::strerror(errno));
  }
  owned = true;
}

input_stream::~input_stream() {
  if (owned) {
    std::fclose(file);
  }
}

void read_chunks(input_stream& in, progress& report, std::uint64_t limit,
                 const std::function<void(std::string_view)>& sink) {
  std::vector<char> buffer(chunk_bytes);
  std::uint64_t total = 0;
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in.file);
    total += n;
    // The limit is tested before the sink runs, so the sink gets no byte past it, though it has
    // already received the earlier chunks. A caller must drop that partial result when this
    // throws.
    if (total > limit) {
      throw input_too_large(in.what + " is larger than " + std::to_string(limit) + " bytes");
    }
    if (n > 0) {
      // The view points into `buffer`, which the next fread overwrites: a sink has to use or copy
      // the bytes before it returns.
      sink(std::string_view(buffer.data(), n));
      report.add(n);
    }
    if (n < buffer.size()) {
      if (std::ferror(in.file)) {
        throw input_error("cannot read " + in.what + ": " + std::strerror(errno));
      }
      return;
    }
  }
}

std::string read_content(input_stream& in, std::uint64_t limit) {
  std::string data;
  progress report(progress::on_terminal(), "read");
  read_chunks(in, report, limit, [&data](std::string_view chunk) { data.append(chunk); });
  report.finish();
  return data;
}

} // namespace jwt_tool

// --- Serialized tokens and their content ---------------------------------------

namespace jwt_tool {

// The text comes from "@FILE", from the argument itself, or from standard input for "-" or no
// argument. Streams are capped at max_jws_bytes, and going over it is a refusal.
std::string read_serialized(bool given, const std::string& argument) {
  const bool named = given && argument != "-";
  std::string text;
  bool from_stdin = false;
  if (named && !argument.empty() && argument.front() == '@') {
    // For a bare "@" the path is empty, which the input_stream constructor turns into a
    // usage_error.
    input_stream in(argument.substr(1), "token file " + in_quotes(argument.substr(1)));
    try {
      text = read_content(in, max_jws_bytes);
    } catch (const input_too_large& e) {
      throw refused_error(e.what());
    }
    from_stdin = true; // a file, too, ends with a line end
  } else if (named) {
    text = argument;
  } else {
    if (!given && ::isatty(STDIN_FILENO) == 1) {
      throw usage_error("no token: pass it as an argument, or pipe it to standard input");
    }
    input_stream in("-", "the token on standard input");
    try {
      text = read_content(in, max_jws_bytes);
    } catch (const input_too_large& e) {
      throw refused_error(e.what());
    }
    from_stdin = true;
  }
  const std::string_view trimmed = trim(text);
  // A JSON serialization starts with a brace, which no base64url text of a compact token can. It
  // skips token_text and loses only the surrounding space.
  if (!trimmed.empty() && trimmed.front() == '{') {
    return std::string(trimmed);
  }
  std::string note;
  std::string token(token_text(text, from_stdin, note));
  if (token.empty()) {
    throw usage_error(!named       ? std::string("no token on standard input")
                      : from_stdin ? "token file " + in_quotes(argument.substr(1)) + " is empty"
                                   : std::string("the token is empty"));
  }
  if (!note.empty()) {
    std::cerr << "jwt: note: " << note << "\n";
  }
  return token;
}

// The whole content is scanned before the first byte is written, so a terminal gets all of it or
// none. Redirected output is not scanned and receives the bytes unchanged.
void write_content(const std::string& bytes, const char* done) {
  if (::isatty(STDOUT_FILENO) == 1) {
    for (const char c : bytes) {
      // Where char is signed, a UTF-8 byte such as 0xC3 is -61 and would count as below 0x20; as
      // unsigned it is 195 and passes.
      const auto u = static_cast<unsigned char>(c);
      if ((u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7f) {
        std::cerr << "jwt: note: " << done
                  << "; it holds control bytes, so it is not written to the terminal (redirect "
                     "standard output to a file)\n";
        return;
      }
    }
  }
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

// Only decides where the content comes from and reads nothing, so a caller can report usage
// mistakes before it opens or consumes input.
bool content_from_stdin(const std::string& what, bool named, const std::string& file,
                        bool secret_from_stdin) {
  if (named && file.empty()) {
    throw usage_error("the " + what + " file name is empty: name a file, or - for standard input");
  }
  const bool from_stdin = !named || file == "-";
  if (from_stdin && secret_from_stdin) {
    throw usage_error("the " + what +
                      " and the secret cannot both come from standard input: name "
                      "the " +
                      what + " file, or give the key with --key FILE or --secret-env NAME");
  }
  if (!named && ::isatty(STDIN_FILENO) == 1) {
    throw usage_error("no " + what + ": name a file, or pipe it to standard input");
  }
  return from_stdin;
}

// The returned temporary is built directly in the caller's variable, so no intermediate object
// closes the file on its way out.
input_stream open_content(const std::string& what, bool from_stdin, const std::string& file) {
  return input_stream(from_stdin ? std::string("-") : file,
                      from_stdin ? "the " + what + " on standard input"
                                 : what + " file " + in_quotes(file));
}

} // namespace jwt_tool
