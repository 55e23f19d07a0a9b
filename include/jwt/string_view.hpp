// jwt/string_view.hpp - the library's read-only, non-owning text view.
//
// basic_string_view is a pointer and a length. It never allocates, copies or
// frees the text it views; the viewed text need not be NUL-terminated and may
// contain NULs. Every read-only text that crosses the library's interfaces
// (keys, signing inputs, segments, names, whole tokens) travels as a
// jwt::string_view.
#ifndef JWT_STRING_VIEW_HPP
#define JWT_STRING_VIEW_HPP

#include <cassert>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace jwt {

/// basic_string_view views `len_` characters starting at `data_`.
template <typename CharT, typename Traits = std::char_traits<CharT>>
class basic_string_view {
 public:
  /// @{
  /// The member types of std::basic_string_view, for generic code.
  using traits_type = Traits;
  using value_type = CharT;
  using size_type = std::size_t;
  using const_pointer = const CharT*;
  using const_reference = const CharT&;
  using const_iterator = const CharT*;
  /// @}

  /// npos is the largest size_type: "not found" for find, "to the end" for substr.
  static constexpr size_type npos = static_cast<size_type>(-1);

  /// Empty view with a null data pointer.
  constexpr basic_string_view() noexcept = default;

  /// Views a NUL-terminated text without its NUL; a null pointer gives an empty view.
  constexpr basic_string_view(const CharT* str) noexcept
      : data_(str), len_(str ? Traits::length(str) : 0) {}

  /// Views exactly `len` characters from `str`.
  constexpr basic_string_view(const CharT* str, size_type len) noexcept : data_(str), len_(len) {}

  /// Views the characters of a std::basic_string; invalid once the string changes or dies.
  template <typename Allocator>
  basic_string_view(const std::basic_string<CharT, Traits, Allocator>& str) noexcept
      : data_(str.data()), len_(str.length()) {}

  /// Views the characters of a standard string view, for interoperability.
  constexpr basic_string_view(std::basic_string_view<CharT, Traits> sv) noexcept
      : data_(sv.data()), len_(sv.size()) {}

  /// @{
  /// The viewed characters: their number (length, size), whether there are
  /// none, the first of them (data, begin) and the place after the last (end).
  constexpr size_type length() const noexcept { return len_; }
  constexpr size_type size() const noexcept { return len_; }
  constexpr bool empty() const noexcept { return len_ == 0; }
  constexpr const_pointer data() const noexcept { return data_; }
  constexpr const_iterator begin() const noexcept { return data_; }
  constexpr const_iterator end() const noexcept { return data_ + len_; }
  /// @}

  /// Character at `pos`; unchecked, `pos` must be below length().
  constexpr const_reference operator[](size_type pos) const noexcept { return data_[pos]; }

  /// find returns the smallest position at or after `start` holding `ch`, or npos.
  size_type find(CharT ch, size_type start = 0) const noexcept {
    if (start >= len_) {
      return npos;
    }
    const CharT* found = Traits::find(data_ + start, len_ - start, ch);
    return found ? static_cast<size_type>(found - data_) : npos;
  }

  /// find_first_of for a single character is find.
  size_type find_first_of(CharT ch, size_type start = 0) const noexcept { return find(ch, start); }

  /// substr views `count` characters from `pos` (npos: the rest of the view).
  /// Asserts that `pos` lies inside the view and that the count does not run past its end.
  basic_string_view substr(size_type pos, size_type count = npos) const noexcept {
    assert(pos < len_ && "Start position should be less than length of the view");
    assert((count == npos || count <= len_ - pos) &&
           "Substring length asked for is more than the view length");
    return basic_string_view(data_ + pos, count == npos ? len_ - pos : count);
  }

  /// to_string copies the viewed characters into a new std::basic_string.
  template <typename Allocator = std::allocator<CharT>>
  std::basic_string<CharT, Traits, Allocator>
  to_string(const Allocator& alloc = Allocator()) const {
    return std::basic_string<CharT, Traits, Allocator>(data_, len_, alloc);
  }

  /// The same text as a standard string view.
  constexpr operator std::basic_string_view<CharT, Traits>() const noexcept {
    return std::basic_string_view<CharT, Traits>(data_, len_);
  }

  /// compare orders by the common prefix first, then by length (a prefix orders first).
  int compare(const basic_string_view& other) const noexcept {
    const size_type m = len_ < other.len_ ? len_ : other.len_;
    if (m != 0) {
      const int res = Traits::compare(data_, other.data_, m);
      if (res != 0) {
        return res;
      }
    }
    return compare_length(len_, other.len_);
  }

  /// compare_length is first - second, read as signed 64 bits and clamped to int.
  static constexpr int compare_length(size_type first, size_type second) noexcept {
    const auto diff = static_cast<std::int64_t>(static_cast<std::uint64_t>(first - second));
    if (diff > INT_MAX) {
      return INT_MAX;
    }
    if (diff < INT_MIN) {
      return INT_MIN;
    }
    return static_cast<int>(diff);
  }

 private:
  const CharT* data_ = nullptr;
  size_type len_ = 0;
};

using string_view = basic_string_view<char>;

template <typename CharT, typename Traits>
bool operator==(basic_string_view<CharT, Traits> a, basic_string_view<CharT, Traits> b) noexcept {
  if (a.length() != b.length()) {
    return false;
  }
  for (std::size_t i = 0; i < a.length(); ++i) {
    if (!Traits::eq(a[i], b[i])) {
      return false;
    }
  }
  return true;
}

template <typename CharT, typename Traits>
bool operator!=(basic_string_view<CharT, Traits> a, basic_string_view<CharT, Traits> b) noexcept {
  return !(a == b);
}

template <typename CharT, typename Traits>
bool operator<(basic_string_view<CharT, Traits> a, basic_string_view<CharT, Traits> b) noexcept {
  return a.compare(b) < 0;
}

// Mixed comparisons with text that converts to a view (literals, std::string).
inline bool operator==(string_view a, const char* b) noexcept {
  return a == string_view(b);
}
inline bool operator==(const char* a, string_view b) noexcept {
  return string_view(a) == b;
}
inline bool operator==(string_view a, const std::string& b) noexcept {
  return a == string_view(b);
}
inline bool operator==(const std::string& a, string_view b) noexcept {
  return string_view(a) == b;
}
inline bool operator!=(string_view a, const char* b) noexcept {
  return !(a == b);
}
inline bool operator!=(string_view a, const std::string& b) noexcept {
  return !(a == b);
}

namespace detail {

/// ascii_lower is the byte `c` with A-Z read as a-z, every other byte kept:
/// the library's one case folding ("alg" and "typ" names, claim names, the
/// tool's option values).
constexpr unsigned char ascii_lower(unsigned char c) noexcept {
  return c - unsigned{'A'} < 26u ? static_cast<unsigned char>(c | 0x20u) : c;
}
constexpr char ascii_lower(char c) noexcept {
  return static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
}

} // namespace detail

} // namespace jwt

#endif // JWT_STRING_VIEW_HPP
