// SPDX-License-Identifier: MIT
// What the faithful writers share about links: which targets a document may
// keep, and each target as a valid URL string (URL Standard, "valid URL
// string"), so that what a writer puts in an href or a HYPERLINK field is a
// URL every reader takes the same way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quib::faithful {

namespace link_detail {

inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
inline bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool hex(char c) { return (c >= '0' && c <= '9') || (lower(c) >= 'a' && lower(c) <= 'f'); }

// ASCII that a valid URL string may hold as it is (the URL code points; '%'
// and '#' are looked at by the caller), by byte.
inline constexpr std::array<bool, 256> kUrlCodePoint = [] {
  std::array<bool, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = t[c - 32] = true;
  for (char c : std::string_view("!$&'()*+,-./:;=?@_~")) t[static_cast<unsigned char>(c)] = true;
  return t;
}();
constexpr bool url_code_point(unsigned char c) { return kUrlCodePoint[c]; }

}  // namespace link_detail

// Whether a link to `url` would run code or open a local file when the
// reader of the document follows it: the schemes javascript:, vbscript: and
// file:, and data: but for pictures (PNG, GIF, JPEG, WebP). The scheme is
// found as a browser finds it: after leading spaces and controls, with tabs
// and line feeds taken out, in any case. Such a link is kept as its text.
inline bool dangerous_url(std::string_view url) {
  using link_detail::lower;
  // (No scheme without its ':': most links are relative.)
  if (url.find(':') == std::string_view::npos) return false;
  std::size_t i = 0;
  while (i < url.size() && static_cast<unsigned char>(url[i]) <= 0x20) ++i;
  char scheme[17];
  std::size_t n = 0;
  for (; i < url.size(); ++i) {
    char c = url[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == ':') break;
    bool ok = link_detail::alpha(c) || (n > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok || n == sizeof scheme) return false;  // no scheme: a relative URL
    scheme[n++] = lower(c);
  }
  if (i == url.size() || n == 0) return false;
  std::string_view s(scheme, n);
  if (s == "javascript" || s == "vbscript" || s == "file") return true;
  if (s != "data") return false;
  char type[10];
  std::size_t t = 0;
  for (++i; i < url.size() && t < sizeof type; ++i) {
    char c = url[i];
    if (c != '\t' && c != '\n' && c != '\r') type[t++] = lower(c);
  }
  std::string_view m(type, t);
  return !m.starts_with("image/png") && !m.starts_with("image/gif") && m != "image/jpeg" && m != "image/webp";
}

// A name for a place in the document as it may stand in an id attribute:
// white space (which an id may not hold) as "_", and at most 256 bytes, cut
// at a character's start.
inline std::string anchor_name(std::string_view name) {
  std::string out(name.substr(0, 256));
  if (out.size() < name.size()) {
    while (!out.empty() && (static_cast<unsigned char>(name[out.size()]) & 0xC0) == 0x80) out.pop_back();
  }
  for (char& c : out) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') c = '_';
  }
  return out;
}

// `url` as a valid URL string: without the spaces and controls at its ends,
// every byte that may not stand in one percent-encoded (spaces, quotes,
// angle brackets, backslashes, bytes beyond ASCII as their UTF-8 ...), a '%'
// that does not start an escape as "%25" and every '#' after the first as
// "%23". A link within the document ("#name") points at the name as
// anchor_name() writes it.
// Whether `url` is a valid URL string as it stands (the rule, which then
// needs no copy): URL code points, '%' escapes, at most one '#', no '['.
inline bool plain_url(std::string_view url) {
  if (url.empty() || static_cast<unsigned char>(url.front()) <= 0x20 || static_cast<unsigned char>(url.back()) <= 0x20)
    return false;
  bool fragment = false;
  for (std::size_t i = 0; i < url.size(); ++i) {
    auto c = static_cast<unsigned char>(url[i]);
    if (link_detail::url_code_point(c)) continue;
    if (c == '#' && !fragment && i > 0) {
      fragment = true;
      continue;
    }
    if (c == '%' && i + 2 < url.size() && link_detail::hex(url[i + 1]) && link_detail::hex(url[i + 2])) continue;
    return false;
  }
  return true;
}

namespace link_detail {

// Byte classes for url_as_is: a letter, digit, '+', '-' or '.' (what a scheme
// is made of), another URL code point but '&', and '&'.
enum : std::uint8_t { kOther = 0, kSchemeByte = 1, kCodePoint = 2, kAmpersand = 4 };

inline constexpr std::array<std::uint8_t, 256> kUrlBytes = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0x21; c < 0x7F; ++c) {
    if (url_code_point(static_cast<unsigned char>(c))) t[static_cast<std::size_t>(c)] = kCodePoint;
  }
  for (int c = 'a'; c <= 'z'; ++c)
    t[static_cast<std::size_t>(c)] = t[static_cast<std::size_t>(c - 32)] = kSchemeByte | kCodePoint;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = kSchemeByte | kCodePoint;
  t['+'] = t['-'] = t['.'] = kSchemeByte | kCodePoint;
  t['&'] = kCodePoint | kAmpersand;
  return t;
}();

// Whether `scheme` is one dangerous_url looks at (in any case).
inline bool watched_scheme(std::string_view scheme) {
  if (scheme.size() != 4 && scheme.size() != 8 && scheme.size() != 10) return false;
  char low[10];
  for (std::size_t i = 0; i < scheme.size(); ++i) low[i] = lower(scheme[i]);
  std::string_view s(low, scheme.size());
  return s == "file" || s == "data" || s == "vbscript" || s == "javascript";
}

}  // namespace link_detail

// The common link in one pass: `url` is a valid URL string as it stands
// (plain_url: URL code points, '%' escapes, one '#' after its start) with no
// scheme that dangerous_url has to look at, so that it
// is safe to follow and written as it is. Where it says no, the caller asks
// dangerous_url, plain_url and valid_url. `ampersand` is set where the URL
// holds an '&' (which HTML escapes).
inline bool url_as_is(std::string_view url, bool& ampersand) {
  using namespace link_detail;
  const auto* s = reinterpret_cast<const unsigned char*>(url.data());
  const std::size_t n = url.size();
  std::size_t i = 0;
  while (i < n && (kUrlBytes[s[i]] & kSchemeByte) != 0) ++i;
  if (i < n && s[i] == ':' && i > 0 && alpha(url[0]) && watched_scheme(url.substr(0, i))) return false;
  unsigned seen = 0;
  bool fragment = false;
  for (; i < n; ++i) {
    unsigned cls = kUrlBytes[s[i]];
    seen |= cls;
    if (cls != kOther) continue;
    if (s[i] == '#' && !fragment && i > 0) {
      fragment = true;
      continue;
    }
    if (s[i] == '%' && i + 2 < n && hex(url[i + 1]) && hex(url[i + 2])) {
      i += 2;
      continue;
    }
    return false;
  }
  ampersand = (seen & kAmpersand) != 0;
  return n > 0;
}

inline std::string valid_url(std::string_view url) {
  std::size_t begin = 0, end = url.size();
  while (begin < end && static_cast<unsigned char>(url[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(url[end - 1]) <= 0x20) --end;
  url = url.substr(begin, end - begin);
  std::string named;
  if (!url.empty() && url[0] == '#') {
    named.assign(1, '#');
    named.append(anchor_name(url.substr(1)));
    url = named;
  }
  std::string out;
  out.reserve(url.size());
  bool fragment = false;
  // The authority of a URL with one ("//host:port"), where an IPv6
  // address keeps its brackets.
  std::size_t authority_end = 0;
  if (std::size_t slashes = url.find("//"); slashes != std::string_view::npos && slashes <= url.find_first_of("/?#")) {
    authority_end = url.find_first_of("/?#", slashes + 2);
    if (authority_end == std::string_view::npos) authority_end = url.size();
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < url.size(); ++i) {
    auto c = static_cast<unsigned char>(url[i]);
    bool keep = link_detail::url_code_point(c);
    if (c == '%') keep = i + 2 < url.size() && link_detail::hex(url[i + 1]) && link_detail::hex(url[i + 2]);
    if (c == '#') keep = !fragment, fragment = true;
    if ((c == '[' || c == ']') && i < authority_end) keep = true;
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace quib::faithful
