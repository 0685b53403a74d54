// SPDX-License-Identifier: MIT
#include "text/encoding.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/vec.h"
#include "text/utf8.h"

namespace quib::text {

namespace {

// Turns bytes of a legacy or Unicode encoding into UTF-8, piece by piece. `decode` copies or maps
// simple runs directly and hands other bytes to `feed`, which drives `step`, the state machine of
// the encoding, and reads again whatever bytes `step` gives back. A character cut between two
// pieces waits in the decoder's fields, so the pieces must come in order through one `Decoder`.
// `finish` must follow the last piece, or a character left incomplete goes unreported. Labels are
// resolved to table entries by a separate search.
constexpr char32_t kReplacement = 0xFFFD;

bool is_ascii_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The match is exact, case included. An unmatched name yields the first table entry, so the table
// must not be empty.
const Encoding& encoding_by_name(std::string_view name) {
  for (std::size_t i = 0; i < tables::encoding_count; ++i)
    if (name == tables::encodings[i].name) return tables::encodings[i];
  return tables::encodings[0];
}

// The entry of a double-byte page, or U+FFFD.
char16_t pair_entry(const CodePage* cp, int lead, int trail) {
  // Each lead byte from 0x80 on owns a row of 192 entries for the trails 0x40 to 0xFF: lead 0x81
  // with trail 0x41 is entry 1 * 192 + 1 = 193. The callers here pass no lead above 0xFE.
  if (lead < 0x80 || trail < 0x40 || trail > 0xFF) return 0xFFFD;
  return cp->pairs[(lead - 0x80) * 192 + (trail - 0x40)];
}

// index gb18030 ranges code point.
char32_t gb18030_ranges_code_point(std::uint32_t pointer) {
  // Zero stands for "no code point"; `step` turns it into U+FFFD.
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer == 7457) return 0xE7C7;
  // From here on pointers run in step with the code points beyond U+FFFF: 189000 gives U+10000,
  // and the last one let through, 1237575, gives U+10FFFF.
  if (pointer >= 189000) return 0x10000 + pointer - 189000;
  const tables::Gb18030Range* first = tables::gb18030_ranges;
  const tables::Gb18030Range* last = first + tables::gb18030_range_count;
  // Finds the first range that starts after the pointer, so the range just before it is the one
  // that holds the pointer. The distance from that range's start is then added to its first code
  // point. This needs the ranges sorted by pointer.
  const tables::Gb18030Range* it = std::upper_bound(
      first, last, pointer, [](std::uint32_t p, const tables::Gb18030Range& r) { return p < r.pointer; });
  if (it == first) return 0;
  --it;
  return it->code + (pointer - it->pointer);
}

// The length of the well-formed UTF-8 sequence at `p` that starts with a byte
// of 0x80 or above, or 0 when it is ill-formed or cut by `end`.
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
  unsigned c = p[0];
  std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  // The length is checked before any further byte is read, so a sequence cut by the end of the
  // piece never causes a read past it.
  if (n == 0 || static_cast<std::size_t>(end - p) < n) return 0;
  // Only the second byte has narrower bounds: after 0xE0 and 0xF0 they keep out overlong forms,
  // after 0xED surrogates, and after 0xF4 anything above U+10FFFF. The UTF-8 case of `step` sets
  // the same bounds; the two must agree, or the result would depend on how the input was cut.
  unsigned lower = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
  unsigned upper = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
  if (p[1] < lower || p[1] > upper) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  return n;
}

// Of each byte as the lead of a UTF-8 sequence: the sequence's length (0:
// no lead) and the bounds of its second byte.
struct Utf8Lead {
  std::uint8_t length, lower, upper;
};
constexpr std::array<Utf8Lead, 256> kUtf8Leads = [] {
  std::array<Utf8Lead, 256> t{};
  for (unsigned c = 0xC2; c <= 0xF4; ++c) {
    std::uint8_t n = c <= 0xDF ? 2 : c <= 0xEF ? 3 : 4;
    t[c] = {n,
            static_cast<std::uint8_t>(c == 0xE0   ? 0xA0
                                      : c == 0xF0 ? 0x90
                                                  : 0x80),
            static_cast<std::uint8_t>(c == 0xED   ? 0x9F
                                      : c == 0xF4 ? 0x8F
                                                  : 0xBF)};
  }
  return t;
}();

// Of the sequence at `p`, which starts with a byte beyond ASCII and has at
// least four bytes behind it: its length when it is well-formed (`ok`), else
// that of its maximal subpart, which one U+FFFD stands for.
inline std::size_t utf8_at(const unsigned char* p, bool& ok) {
  const Utf8Lead lead = kUtf8Leads[p[0]];
  ok = false;
  if (lead.length == 0 || p[1] < lead.lower || p[1] > lead.upper) return 1;
  if (lead.length > 2 && (p[2] & 0xC0) != 0x80) return 2;
  if (lead.length > 3 && (p[3] & 0xC0) != 0x80) return 3;
  ok = true;
  return lead.length;
}

// The end of the ASCII that starts at `p`: 64 bytes at a time, their top
// bits tested together, while that many are left; then 16 at a time, then
// byte by byte.
const unsigned char* skip_ascii(const unsigned char* p, const unsigned char* end) {
  while (end - p >= 64) {
    vec::Bytes x = vec::load(p) | vec::load(p + 16) | vec::load(p + 32) | vec::load(p + 48);
    if (vec::high_bits(x)) break;
    p += 64;
  }
  while (end - p >= 16) {
    if (unsigned high = vec::high_bits(vec::load(p))) return p + __builtin_ctz(high);
    p += 16;
  }
  while (p < end && *p < 0x80) ++p;
  return p;
}

// Copies the ASCII that starts at `p` to `o` and moves both past it: 16
// bytes at a time, each block stored whole before it is looked at (the
// output has room for it), then byte by byte.
inline void copy_ascii(const unsigned char*& p, const unsigned char* end, unsigned char*& o) {
  while (end - p >= 16) {
    vec::Bytes x = vec::load(p);
    std::memcpy(o, &x, 16);
    if (unsigned high = vec::high_bits(x)) {
      auto k = static_cast<unsigned>(__builtin_ctz(high));
      p += k;
      o += k;
      return;
    }
    p += 16;
    o += 16;
  }
  while (p < end && *p < 0x80) *o++ = *p++;
}

// ISO-2022-JP's decoder states.
enum Iso2022State : std::uint8_t { kAscii, kRoman, kKatakana, kLeadByte, kTrailByte, kEscapeStart, kEscape };

}  // namespace

const Encoding* encoding_for_label(std::string_view label) {
  while (!label.empty() && is_ascii_space(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ascii_space(label.back())) label.remove_suffix(1);
  // The limit is the size of `lower` below, so the copy cannot overrun it.
  if (label.empty() || label.size() > 40) return nullptr;
  char lower[40];
  for (std::size_t i = 0; i < label.size(); ++i) {
    char c = label[i];
    // Folds ASCII letters only, independent of the locale. The binary search needs the table's
    // labels in lower case and sorted by byte value.
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  }
  std::string_view key(lower, label.size());
  const tables::Label* first = tables::labels;
  const tables::Label* last = first + tables::label_count;
  const tables::Label* it = std::lower_bound(
      first, last, key, [](const tables::Label& l, std::string_view k) { return std::string_view(l.label) < k; });
  // The search gives the place where the key would stand, which may hold another label, so
  // equality is tested separately.
  if (it == last || std::string_view(it->label) != key) return nullptr;
  return &tables::encodings[it->encoding];
}

const Encoding& utf8_encoding() {
  // The table is searched on the first call only; later calls return the same entry.
  static const Encoding& e = encoding_by_name("UTF-8");
  return e;
}

const Encoding& windows1252_encoding() {
  static const Encoding& e = encoding_by_name("windows-1252");
  return e;
}

void Decoder::emit(char32_t c, std::string& out) {
  if (c < 0x80)
    out.push_back(static_cast<char>(c));
  else
    append_utf8(out, c);
}

void Decoder::emit_pointer_entry(char16_t v, std::string& out) {
  // A surrogate value in a double-byte table is no character but a row number in `astral`: 0xD803
  // means row 3. The second code point of a row is written only when it is not zero.
  if (v >= 0xD800 && v <= 0xDFFF) {
    const char32_t* a = tables::astral[v - 0xD800];
    emit(a[0], out);
    if (a[1]) emit(a[1], out);
  } else {
    emit(v, out);
  }
}

// Runs one byte, or -1 for the end of the input, through `step` until nothing is left to read
// again. Take gb18030 input 81 30 81 41: the last byte breaks the four-byte form, so U+FFFD is
// written and 30 81 41 come back. Then 30 is the digit "0", and 81 41 is looked up as a two-byte
// character.
void Decoder::feed(int byte, std::string& out) {
  int queue[8];
  int n = 1;
  queue[0] = byte;
  while (n > 0) {
    int b = queue[0];
    std::memmove(queue, queue + 1, static_cast<std::size_t>(n - 1) * sizeof(int));
    --n;
    // Cleared before each step, so that bytes given back earlier are not queued twice.
    replay_count_ = 0;
    step(b, out);
    if (replay_count_) {
      // Returned bytes go in front of those still waiting, which keeps the order of the input.
      std::memmove(queue + replay_count_, queue, static_cast<std::size_t>(n) * sizeof(int));
      for (int i = 0; i < replay_count_; ++i) queue[i] = replay_[i];
      n += replay_count_;
    }
  }
}

void Decoder::step(int byte, std::string& out) {
  auto prepend = [this](int b) { replay_[replay_count_++] = static_cast<std::uint8_t>(b); };
  // The end mark is not a byte: it must never be given back, since `replay_` holds unsigned bytes.
  const bool end = byte < 0;
  switch (enc_->kind) {
    case EncodingKind::utf8: {
      // UTF-8 decoder
      if (end) {
        if (needed_) {
          needed_ = 0;
          emit(kReplacement, out);
        }
        return;
      }
      if (needed_ == 0) {
        if (byte < 0x80) {
          emit(static_cast<char32_t>(byte), out);
        } else if (byte >= 0xC2 && byte <= 0xDF) {
          needed_ = 1;
          cp_ = static_cast<char32_t>(byte & 0x1F);
        } else if (byte >= 0xE0 && byte <= 0xEF) {
          // These bounds apply to the next byte only; once that byte is accepted they go back to
          // 0x80 and 0xBF.
          if (byte == 0xE0) lower_ = 0xA0;
          if (byte == 0xED) upper_ = 0x9F;
          needed_ = 2;
          cp_ = static_cast<char32_t>(byte & 0xF);
        } else if (byte >= 0xF0 && byte <= 0xF4) {
          if (byte == 0xF0) lower_ = 0x90;
          if (byte == 0xF4) upper_ = 0x8F;
          needed_ = 3;
          cp_ = static_cast<char32_t>(byte & 0x7);
        } else {
          emit(kReplacement, out);
        }
        return;
      }
      // The broken sequence becomes one U+FFFD and the offending byte is read afresh, as it may
      // start a character: E2 82 41 gives U+FFFD and "A".
      if (byte < lower_ || byte > upper_) {
        cp_ = 0;
        needed_ = seen_ = 0;
        lower_ = 0x80;
        upper_ = 0xBF;
        prepend(byte);
        emit(kReplacement, out);
        return;
      }
      lower_ = 0x80;
      upper_ = 0xBF;
      // Each continuation byte adds six bits. For E2 82 AC, `cp_` goes from 0x2 to 0x82 to 0x20AC.
      cp_ = (cp_ << 6) | static_cast<char32_t>(byte & 0x3F);
      if (++seen_ != needed_) return;
      emit(cp_, out);
      cp_ = 0;
      needed_ = seen_ = 0;
      return;
    }
    case EncodingKind::utf16le:
    case EncodingKind::utf16be: {
      // shared UTF-16 decoder
      if (end) {
        // Half a unit and a waiting high surrogate can both be pending here; together they give a
        // single U+FFFD.
        if (lead_ >= 0 || lead_surrogate_) {
          lead_ = -1;
          lead_surrogate_ = 0;
          emit(kReplacement, out);
        }
        return;
      }
      if (lead_ < 0) {
        lead_ = byte;
        return;
      }
      char32_t unit = enc_->kind == EncodingKind::utf16be ? static_cast<char32_t>((lead_ << 8) + byte)
                                                          : static_cast<char32_t>((byte << 8) + lead_);
      lead_ = -1;
      if (lead_surrogate_) {
        char32_t ls = lead_surrogate_;
        lead_surrogate_ = 0;
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
          // Ten bits come from each half: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = U+1F600.
          emit(0x10000 + ((ls - 0xD800) << 10) + (unit - 0xDC00), out);
          return;
        }
        // The unit goes back to the stream as its two bytes.
        if (enc_->kind == EncodingKind::utf16be) {
          // The bytes go back in the order of the encoding, so that they form the same unit again.
          // That unit may be ordinary text or another high surrogate that starts a pair of its
          // own.
          prepend(static_cast<int>(unit >> 8));
          prepend(static_cast<int>(unit & 0xFF));
        } else {
          prepend(static_cast<int>(unit & 0xFF));
          prepend(static_cast<int>(unit >> 8));
        }
        emit(kReplacement, out);
        return;
      }
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        lead_surrogate_ = unit;
        return;
      }
      // A low surrogate that gets here has no high one before it.
      emit(unit >= 0xDC00 && unit <= 0xDFFF ? kReplacement : unit, out);
      return;
    }
    case EncodingKind::single:
      // single-byte decoder
      if (!end) emit(byte < 0x80 ? static_cast<char32_t>(byte) : enc_->page->single[byte], out);
      return;
    // Bytes from 0x80 up land in the private use area: 0x80 becomes U+F780 and 0xFF becomes
    // U+F7FF.
    case EncodingKind::x_user_defined:
      if (!end) emit(byte < 0x80 ? static_cast<char32_t>(byte) : 0xF780 + static_cast<char32_t>(byte) - 0x80, out);
      return;
    case EncodingKind::replacement:
      // replacement decoder: one U+FFFD for the whole input
      if (!end && !replaced_) {
        replaced_ = true;
        emit(kReplacement, out);
      }
      return;
    case EncodingKind::gb18030: {
      // gb18030 decoder
      if (end) {
        if (first_ || second_ || third_) {
          first_ = second_ = third_ = 0;
          emit(kReplacement, out);
        }
        return;
      }
      // Zero marks each of the three fields as empty, which works because no byte stored in them
      // is zero. The longest prefix is tested first, since `third_` is set only while `first_` and
      // `second_` are too.
      if (third_) {
        if (byte < 0x30 || byte > 0x39) {
          prepend(second_);
          prepend(third_);
          prepend(byte);
          first_ = second_ = third_ = 0;
          emit(kReplacement, out);
          return;
        }
        // Mixed-radix number of the four bytes, whose digits have 10, 126 and 10 values after the
        // first. 81 30 81 30 is pointer 0; 90 30 81 30 is 15 * 12600 = 189000, hence U+10000.
        std::uint32_t pointer = static_cast<std::uint32_t>(
            (first_ - 0x81) * (10 * 126 * 10) + (second_ - 0x30) * (10 * 126) + (third_ - 0x81) * 10 + byte - 0x30);
        first_ = second_ = third_ = 0;
        char32_t c = gb18030_ranges_code_point(pointer);
        emit(c ? c : kReplacement, out);
        return;
      }
      if (second_) {
        if (byte >= 0x81 && byte <= 0xFE) {
          third_ = static_cast<std::uint8_t>(byte);
          return;
        }
        prepend(second_);
        prepend(byte);
        first_ = second_ = 0;
        emit(kReplacement, out);
        return;
      }
      if (first_) {
        // A digit opens the four-byte form. Trails of the two-byte form start at 0x40, so the two
        // cannot be confused.
        if (byte >= 0x30 && byte <= 0x39) {
          second_ = static_cast<std::uint8_t>(byte);
          return;
        }
        int lead = first_;
        first_ = 0;
        char16_t v = (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE)
                         ? pair_entry(enc_->page, lead, byte)
                         : char16_t{0xFFFD};
        if (v != 0xFFFD) {
          emit_pointer_entry(v, out);
          return;
        }
        // An ASCII byte after a bad lead is read again, so that a "<" there is not swallowed; a
        // higher byte is consumed together with the lead. The other double-byte decoders below do
        // the same.
        if (byte < 0x80) prepend(byte);
        emit(kReplacement, out);
        return;
      }
      if (byte < 0x80)
        emit(static_cast<char32_t>(byte), out);
      else if (byte == 0x80)
        emit(0x20AC, out);
      else if (byte <= 0xFE)
        first_ = static_cast<std::uint8_t>(byte);
      else
        emit(kReplacement, out);
      return;
    }
    case EncodingKind::big5:
    case EncodingKind::euc_kr: {
      // Big5 decoder, EUC-KR decoder
      if (end) {
        if (lead_ >= 0) {
          lead_ = -1;
          emit(kReplacement, out);
        }
        return;
      }
      if (lead_ >= 0) {
        int lead = lead_;
        lead_ = -1;
        // `pair_entry` takes any trail from 0x40 to 0xFF, so the narrower range of each encoding
        // has to be tested here.
        bool in_range = enc_->kind == EncodingKind::big5
                            ? (byte >= 0x40 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xFE)
                            : byte >= 0x41 && byte <= 0xFE;
        char16_t v = in_range ? pair_entry(enc_->page, lead, byte) : char16_t{0xFFFD};
        if (v != 0xFFFD) {
          emit_pointer_entry(v, out);
          return;
        }
        if (byte < 0x80) prepend(byte);
        emit(kReplacement, out);
        return;
      }
      if (byte < 0x80)
        emit(static_cast<char32_t>(byte), out);
      else if (byte >= 0x81 && byte <= 0xFE)
        lead_ = byte;
      else
        emit(kReplacement, out);
      return;
    }
    case EncodingKind::euc_jp: {
      // EUC-JP decoder
      if (end) {
        if (lead_ >= 0) {
          lead_ = -1;
          emit(kReplacement, out);
        }
        return;
      }
      // Half-width katakana in two bytes: 8E B1 gives U+FF71.
      if (lead_ == 0x8E && byte >= 0xA1 && byte <= 0xDF) {
        lead_ = -1;
        emit(0xFF61 - 0xA1 + static_cast<char32_t>(byte), out);
        return;
      }
      // 0x8F announces a three-byte character. The second byte takes its place in `lead_`, and the
      // flag remembers that the third must be looked up in the other table.
      if (lead_ == 0x8F && byte >= 0xA1 && byte <= 0xFE) {
        jis0212_ = true;
        lead_ = byte;
        return;
      }
      if (lead_ >= 0) {
        int lead = lead_;
        lead_ = -1;
        char16_t v = 0xFFFD;
        // The range test keeps the index inside the table's rows of 94, and also rejects a lead of
        // 0x8E or 0x8F whose next byte did not fit.
        if (lead >= 0xA1 && lead <= 0xFE && byte >= 0xA1 && byte <= 0xFE)
          v = jis0212_ ? tables::jis0212[(lead - 0xA1) * 94 + byte - 0xA1] : pair_entry(enc_->page, lead, byte);
        // Cleared whether or not the lookup succeeded, or the next two-byte character would use
        // the wrong table.
        jis0212_ = false;
        if (v != 0xFFFD) {
          emit_pointer_entry(v, out);
          return;
        }
        if (byte < 0x80) prepend(byte);
        emit(kReplacement, out);
        return;
      }
      if (byte < 0x80)
        emit(static_cast<char32_t>(byte), out);
      else if (byte == 0x8E || byte == 0x8F || (byte >= 0xA1 && byte <= 0xFE))
        lead_ = byte;
      else
        emit(kReplacement, out);
      return;
    }
    case EncodingKind::shift_jis: {
      // Shift_JIS decoder
      if (end) {
        if (lead_ >= 0) {
          lead_ = -1;
          emit(kReplacement, out);
        }
        return;
      }
      if (lead_ >= 0) {
        int lead = lead_;
        lead_ = -1;
        char16_t v = 0xFFFD;
        if ((byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC)) {
          v = pair_entry(enc_->page, lead, byte);
          // The offsets close the gaps in the byte ranges: trails skip 0x7F, leads skip 0xA0 to
          // 0xDF. That leaves 188 trails for each lead.
          int offset = byte < 0x7F ? 0x40 : 0x41;
          int lead_offset = lead < 0xA0 ? 0x81 : 0xC1;
          int pointer = (lead - lead_offset) * 188 + byte - offset;
          // Pointers in this span that have no table entry map to the private use area: F0 40 is
          // 47 * 188 = 8836, hence U+E000, and 10715 gives U+E757.
          if (v == 0xFFFD && pointer >= 8836 && pointer <= 10715) v = static_cast<char16_t>(0xE000 - 8836 + pointer);
        }
        if (v != 0xFFFD) {
          emit_pointer_entry(v, out);
          return;
        }
        if (byte < 0x80) prepend(byte);
        emit(kReplacement, out);
        return;
      }
      if (byte <= 0x80)
        emit(static_cast<char32_t>(byte), out);
      else if (byte >= 0xA1 && byte <= 0xDF)
        emit(0xFF61 - 0xA1 + static_cast<char32_t>(byte), out);
      else if ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC))
        lead_ = byte;
      else
        emit(kReplacement, out);
      return;
    }
    case EncodingKind::iso2022jp: {
      // ISO-2022-JP decoder
      switch (state_) {
        case kAscii:
          if (end) return;
          if (byte == 0x1B) {
            state_ = kEscapeStart;
          } else if (byte < 0x80 && byte != 0x0E && byte != 0x0F) {
            output_flag_ = false;
            emit(static_cast<char32_t>(byte), out);
          } else {
            output_flag_ = false;
            emit(kReplacement, out);
          }
          return;
        case kRoman:
          if (end) return;
          output_flag_ = false;
          if (byte == 0x1B)
            state_ = kEscapeStart;
          else if (byte == 0x5C)
            emit(0xA5, out);
          else if (byte == 0x7E)
            emit(0x203E, out);
          else if (byte < 0x80 && byte != 0x0E && byte != 0x0F)
            emit(static_cast<char32_t>(byte), out);
          else
            emit(kReplacement, out);
          return;
        case kKatakana:
          if (end) return;
          output_flag_ = false;
          if (byte == 0x1B)
            state_ = kEscapeStart;
          else if (byte >= 0x21 && byte <= 0x5F)
            emit(0xFF61 - 0x21 + static_cast<char32_t>(byte), out);
          else
            emit(kReplacement, out);
          return;
        case kLeadByte:
          if (end) return;
          if (byte == 0x1B) {
            state_ = kEscapeStart;
          } else if (byte >= 0x21 && byte <= 0x7E) {
            output_flag_ = false;
            lead_ = byte;
            state_ = kTrailByte;
          } else {
            output_flag_ = false;
            emit(kReplacement, out);
          }
          return;
        case kTrailByte:
          // Set before the byte is looked at, so that each outcome goes on with a new lead byte,
          // except an escape, which overrides it below.
          state_ = kLeadByte;
          if (end) {
            emit(kReplacement, out);
            return;
          }
          if (byte == 0x1B) {
            state_ = kEscapeStart;
            emit(kReplacement, out);
          } else if (byte >= 0x21 && byte <= 0x7E) {
            // The seven-bit bytes are raised by 0x80 to index the page: 24 22 is looked up as A4
            // A2. An unmapped pair yields U+FFFD from the lookup itself.
            char16_t v = pair_entry(enc_->page, lead_ + 0x80, byte + 0x80);
            emit_pointer_entry(v, out);
          } else {
            emit(kReplacement, out);
          }
          lead_ = -1;
          return;
        case kEscapeStart:
          if (byte == 0x24 || byte == 0x28) {
            // `lead_` is borrowed to keep the middle byte of the escape; no character is pending
            // at this point.
            lead_ = byte;
            state_ = kEscape;
            return;
          }
          // Only the escape byte itself turns into U+FFFD. What followed it is read again in the
          // character set that was in force.
          if (!end) prepend(byte);
          output_flag_ = false;
          state_ = output_state_;
          emit(kReplacement, out);
          return;
        case kEscape: {
          int lead = lead_;
          lead_ = -1;
          int next = -1;
          // The final byte picks the set: "(" takes B, J or I, and "$" takes @ or B. With anything
          // else, the end of the input included, `next` stays negative.
          if (lead == 0x28 && byte == 0x42) next = kAscii;
          if (lead == 0x28 && byte == 0x4A) next = kRoman;
          if (lead == 0x28 && byte == 0x49) next = kKatakana;
          if (lead == 0x24 && (byte == 0x40 || byte == 0x42)) next = kLeadByte;
          if (next >= 0) {
            state_ = output_state_ = static_cast<std::uint8_t>(next);
            // A flag still set means nothing was decoded since the last valid escape, which counts
            // as an error: after text, ESC $ B followed directly by ESC ( B gives one U+FFFD.
            bool was = output_flag_;
            output_flag_ = true;
            if (was) emit(kReplacement, out);
            return;
          }
          // Both bytes go back in their original order, to be read as ordinary text of the
          // restored set.
          prepend(lead);
          if (!end) prepend(byte);
          output_flag_ = false;
          state_ = output_state_;
          emit(kReplacement, out);
          return;
        }
      }
      return;
    }
  }
}

// A single-byte encoding: ASCII is copied 16 bytes at a time, each block
// stored whole before it is looked at, and each byte from 0x80 up is written
// from the table of their UTF-8 in one store.
std::size_t Decoder::decode_single(const unsigned char* p, std::size_t n, unsigned char* const out) {
  if (!high_made_) {
    for (unsigned b = 0x80; b < 0x100; ++b) {
      std::string u;
      append_utf8(u, enc_->page->single[b]);
      HighUnit& unit = high_utf8_[b - 0x80];
      std::memcpy(unit.bytes, u.data(), u.size());
      unit.bytes[3] = static_cast<unsigned char>(u.size());
    }
    high_made_ = true;
  }
  static_assert(sizeof(vec::Bytes) == 16);
  const unsigned char* end = p + n;
  unsigned char* o = out;
  auto put_high = [this, &o](unsigned char b) {
    const HighUnit& unit = high_utf8_[b - 0x80];
    std::memcpy(o, unit.bytes, sizeof unit.bytes);
    o += unit.bytes[3];
  };
  // 64 bytes a step, their top bits tested together, while that many are
  // left; then 16.
  while (end - p >= 64) {
    vec::Bytes x0 = vec::load(p), x1 = vec::load(p + 16), x2 = vec::load(p + 32), x3 = vec::load(p + 48);
    std::memcpy(o, &x0, 16);
    std::memcpy(o + 16, &x1, 16);
    std::memcpy(o + 32, &x2, 16);
    std::memcpy(o + 48, &x3, 16);
    if (vec::high_bits(x0 | x1 | x2 | x3) == 0) {
      p += 64;
      o += 64;
      continue;
    }
    std::uint64_t high = vec::high_bits(x0) | vec::high_bits(x1) << 16 |
                         static_cast<std::uint64_t>(vec::high_bits(x2) | vec::high_bits(x3) << 16) << 32;
    auto k = static_cast<unsigned>(__builtin_ctzll(high));
    p += k;
    o += k;
    do put_high(*p++);
    while (p < end && *p >= 0x80);
  }
  while (end - p >= 16) {
    vec::Bytes x = vec::load(p);
    std::memcpy(o, &x, 16);
    unsigned high = vec::high_bits(x);
    if (high == 0) {
      p += 16;
      o += 16;
      continue;
    }
    auto k = static_cast<unsigned>(__builtin_ctz(high));
    p += k;
    o += k;
    do put_high(*p++);
    while (p < end && *p >= 0x80);
  }
  for (; p < end; ++p) {
    if (*p < 0x80) {
      *o++ = *p;
    } else {
      put_high(*p);
    }
  }
  return static_cast<std::size_t>(o - out);
}

// UTF-8: well-formed text is copied as it stands, 64 bytes a step while
// they are ASCII, each block stored whole before it is looked at, and a
// sequence beyond ASCII once it is found well-formed; the decoder's steps take
// only what is ill-formed or cut by the end of the piece, at most three bytes
// of output a byte (a U+FFFD, and one for a byte given back).
std::size_t Decoder::decode_utf8(const unsigned char* p, std::size_t n, unsigned char* const out) {
  static_assert(sizeof(vec::Bytes) == 16);
  const unsigned char* end = p + n;
  unsigned char* o = out;
  std::string steps;  // what the steps give for a byte: a few bytes, kept in the string itself
  while (p < end) {
    if (needed_ == 0) {
      for (;;) {
        // One block first: after a run beyond ASCII, what ASCII there is
        // comes a few bytes at a time (spaces and punctuation between
        // words of other scripts).
        if (end - p >= 16) {
          vec::Bytes x = vec::load(p);
          std::memcpy(o, &x, 16);
          if (unsigned high = vec::high_bits(x)) {
            auto k = static_cast<unsigned>(__builtin_ctz(high));
            p += k;
            o += k;
            goto run;
          }
          p += 16;
          o += 16;
        }
        while (end - p >= 64) {
          vec::Bytes x0 = vec::load(p), x1 = vec::load(p + 16), x2 = vec::load(p + 32), x3 = vec::load(p + 48);
          std::memcpy(o, &x0, 16);
          std::memcpy(o + 16, &x1, 16);
          std::memcpy(o + 32, &x2, 16);
          std::memcpy(o + 48, &x3, 16);
          if (vec::high_bits(x0 | x1 | x2 | x3) != 0) break;
          p += 64;
          o += 64;
        }
        copy_ascii(p, end, o);
        if (p == end) break;
        // A run of bytes beyond ASCII, a sequence at a time while it lasts:
        // a well-formed one copied, an ill-formed one that the end does not
        // cut one U+FFFD, as the steps give.
      run:
        for (;;) {
          if (end - p >= 4) {
            bool ok;
            std::size_t len = utf8_at(p, ok);
            if (ok) {
              std::memcpy(o, p, 4);
              o += len;
            } else {
              std::memcpy(o, "\xEF\xBF\xBD", 3);
              o += 3;
            }
            p += len;
          } else {
            std::size_t len = utf8_sequence(p, end);
            if (!len) goto slow;
            for (std::size_t i = 0; i < len; ++i) o[i] = p[i];
            p += len;
            o += len;
          }
          if (p == end || *p < 0x80) break;
        }
      }
      if (p == end) break;
    }
  slow:
    steps.clear();
    feed(*p++, steps);
    std::memcpy(o, steps.data(), steps.size());
    o += steps.size();
  }
  return static_cast<std::size_t>(o - out);
}

// Whether a lead and a trail byte are a pair of the encoding's page, as its
// decoder tells them.
template <EncodingKind kind>
bool pair_in_range(unsigned lead, unsigned trail) {
  switch (kind) {
    case EncodingKind::gb18030:
      return lead >= 0x81 && lead <= 0xFE && ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFE));
    case EncodingKind::big5:
      return lead >= 0x81 && lead <= 0xFE && ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE));
    case EncodingKind::euc_kr: return lead >= 0x81 && lead <= 0xFE && trail >= 0x41 && trail <= 0xFE;
    case EncodingKind::euc_jp: return lead >= 0xA1 && lead <= 0xFE && trail >= 0xA1 && trail <= 0xFE;
    case EncodingKind::shift_jis:
      return ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) &&
             ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC));
    default: return false;
  }
}

std::size_t Decoder::decode_double(const unsigned char* p, std::size_t n, unsigned char* o) {
  switch (enc_->kind) {
    case EncodingKind::gb18030: return decode_pairs<EncodingKind::gb18030>(p, n, o);
    case EncodingKind::big5: return decode_pairs<EncodingKind::big5>(p, n, o);
    case EncodingKind::euc_kr: return decode_pairs<EncodingKind::euc_kr>(p, n, o);
    case EncodingKind::euc_jp: return decode_pairs<EncodingKind::euc_jp>(p, n, o);
    default: return decode_pairs<EncodingKind::shift_jis>(p, n, o);
  }
}

// A double-byte encoding: ASCII is copied as UTF-8 is, a block at a time, and
// a lead and trail byte that give one character of the page are written
// straight from it; the decoder's steps take the rest (single bytes beyond
// ASCII, errors, the four-byte sequences of gb18030, JIS X 0212, Shift_JIS's
// private-use pointers, the entries of more than one code point, a
// character cut by the end of the piece).
template <EncodingKind kind>
std::size_t Decoder::decode_pairs(const unsigned char* p, std::size_t n, unsigned char* const out) {
  const unsigned char* end = p + n;
  const char16_t* pairs = enc_->page->pairs;
  unsigned char* o = out;
  std::string steps;
  while (p < end) {
    if (lead_ < 0 && first_ == 0) {
      for (;;) {
        copy_ascii(p, end, o);
        if (p == end) break;
        // Pairs, one after the other, while they are.
        for (;;) {
          if (end - p < 2 || !pair_in_range<kind>(p[0], p[1])) goto steps;
          unsigned v = pairs[(p[0] - 0x80) * 192 + (p[1] - 0x40)];
          if (v == 0xFFFD || (v >= 0xD800 && v <= 0xDFFF) || v < 0x80) goto steps;
          if (v < 0x800) {
            o[0] = static_cast<unsigned char>(0xC0 | (v >> 6));
            o[1] = static_cast<unsigned char>(0x80 | (v & 0x3F));
            o += 2;
          } else {
            o[0] = static_cast<unsigned char>(0xE0 | (v >> 12));
            o[1] = static_cast<unsigned char>(0x80 | ((v >> 6) & 0x3F));
            o[2] = static_cast<unsigned char>(0x80 | (v & 0x3F));
            o += 3;
          }
          p += 2;
          if (p == end || *p < 0x80) break;
        }
      }
      if (p == end) break;
    }
  steps:
    steps.clear();
    feed(*p++, steps);
    std::memcpy(o, steps.data(), steps.size());
    o += steps.size();
  }
  return static_cast<std::size_t>(o - out);
}

void Decoder::decode(const unsigned char* p, std::size_t n, std::string& out) {
  const unsigned char* end = p + n;
  if (decodes_direct()) {
    std::size_t at = out.size();
    out.resize(at + most_direct(n));
    out.resize(at + decode_direct(p, n, reinterpret_cast<unsigned char*>(out.data()) + at));
    return;
  }
  out.reserve(out.size() + n + n / 2 + 8);
  bool ascii_compatible = enc_->kind != EncodingKind::utf16le && enc_->kind != EncodingKind::utf16be &&
                          enc_->kind != EncodingKind::iso2022jp && enc_->kind != EncodingKind::replacement;
  while (p < end) {
    if (ascii_compatible && needed_ == 0 && lead_ < 0 && first_ == 0) {
      const unsigned char* run = p;
      p = skip_ascii(p, end);
      out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
      if (p == end) break;
    }
    feed(*p++, out);
  }
}

// Once is not always enough. In ISO-2022-JP two-byte mode, input ending in ESC $ gives U+FFFD in
// the first round and returns the "$", which becomes a lead byte; the second round reports that
// one. Further rounds write nothing.
void Decoder::finish(std::string& out) {
  // Some decoders give a byte back at the end; a few rounds drain them all.
  for (int i = 0; i < 3; ++i) feed(-1, out);
}

// A byte-order mark is decoded like any other character; a caller that does not want it must cut
// it off first.
std::string decode_all(const Encoding& encoding, std::string_view bytes) {
  std::string out;
  Decoder d(encoding);
  d.decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
  d.finish(out);
  return out;
}

}  // namespace quib::text
