// SPDX-License-Identifier: MIT
// The control words that the faithful RTF reader acts on, and what each one
// does. Every word not in the table is read and dropped; after `\*` an
// unknown word makes its whole group one to skip.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace quib::faithful {

enum class Word : std::uint8_t {
  none,  // not in the table
  // Groups that hold no body text, skipped whole.
  skip,
  // Groups read for what they declare or hold.
  fonttbl,   // font number -> \fcharset / \cpg
  info,      // document properties: only \title is kept
  title,     // \info's title
  footnote,  // a footnote or endnote: its text is dropped, its mark kept
  object,    // an embedded object: only its \result shows
  result,    // what an object shows
  ud,        // the Unicode half of \upr: read, as its ANSI half is, not skipped
  // The document and its fonts.
  ansi,
  mac,
  pc,
  pca,
  ansicpg,
  deff,
  deflang,
  fcharset,
  cpg,
  f,
  ftnalt,
  // Character formatting.
  plain,
  b,
  i,
  ul,
  ulnone,
  fs,
  uc,
  u,
  bin,
  // Paragraph formatting.
  pard,
  qc,
  qleft,  // \ql \qr \qj \qd: centring ends
  // Breaks.
  par,
  line,
  tab,
  cell,
  nestcell,
  // Paragraph and list structure.
  s,             // \sN: the paragraph's style
  sbasedon,      // \sbasedonN: in the style sheet, the style a style is based on
  stylesheet,    // the style sheet: style number -> name, the style it is based on
  listtable,     // Word's list definitions
  list,          // one list of \listtable
  listlevel,     // one level of a \list
  levelnfc,      // a level's number format
  levelstartat,  // a level's first number
  listid,        // a list's number (\listtable), the list an override takes (\listoverridetable)
  listoverridetable,
  ls,         // \lsN: the paragraph is in the list of override N
  ilvl,       // \ilvlN: at level N
  listtext,   // \listtext, \pntext: the marker as shown
  pn,         // Word 95 numbering of the paragraph
  pnlvl,      // \pnlvlN: at outline level N
  pnlvlblt,   // a bullet
  pnlvlbody,  // a number
  pndec,
  pnucltr,
  pnlcltr,
  pnucrm,
  pnlcrm,
  pnstart,
  // Tables.
  intbl,
  itap,
  row,
  nestrow,
  nesttableprops,  // a nested row's properties, read as any group is
  trowd,
  trleft,
  trhdr,
  cellx,
  clmgf,
  clmrg,
  clvmgf,
  clvmrg,
  // Fields, bookmarks, pictures.
  field,
  fldinst,
  fldrslt,
  bkmkstart,
  pict,
  shppict,  // a picture for readers that know \pngblip: read as any group is
  shp,      // a drawn shape: read for its picture (\sp pib)
  shpinst,
  picprop,
  sp,
  sn,
  sv,
  pngblip,
  jpegblip,
  picw,
  pich,
  picwgoal,
  pichgoal,
  // More character formatting.
  strike,
  super,
  sub,
  nosupersub,
  up,
  dn,
  // Characters by name.
  emdash,
  endash,
  bullet,
  lquote,
  rquote,
  ldblquote,
  rdblquote,
  emspace,
  enspace,
  qmspace,
  zwj,
  zwnj,
  zwbo,
  ltrmark,
  rtlmark,
};

struct WordEntry {
  std::string_view name;
  Word word;
};

// Sorted by name, to be read.
inline constexpr auto rtf_word_table = std::to_array<WordEntry>({
    {"aftncn", Word::skip},
    {"aftnsep", Word::skip},
    {"aftnsepc", Word::skip},
    {"annotation", Word::skip},
    {"ansi", Word::ansi},
    {"ansicpg", Word::ansicpg},
    {"atnauthor", Word::skip},
    {"atndate", Word::skip},
    {"atnicn", Word::skip},
    {"atnid", Word::skip},
    {"atnparent", Word::skip},
    {"atnref", Word::skip},
    {"atntime", Word::skip},
    {"atrfend", Word::skip},
    {"atrfstart", Word::skip},
    {"author", Word::skip},
    {"b", Word::b},
    {"background", Word::skip},
    {"bin", Word::bin},
    {"bkmkend", Word::skip},
    {"bkmkstart", Word::bkmkstart},
    {"blipuid", Word::skip},
    {"bullet", Word::bullet},
    {"buptim", Word::skip},
    {"category", Word::skip},
    {"cell", Word::cell},
    {"cellx", Word::cellx},
    {"clmgf", Word::clmgf},
    {"clmrg", Word::clmrg},
    {"clvmgf", Word::clvmgf},
    {"clvmrg", Word::clvmrg},
    {"colorschememapping", Word::skip},
    {"colortbl", Word::skip},
    {"column", Word::par},
    {"comment", Word::skip},
    {"company", Word::skip},
    {"cpg", Word::cpg},
    {"creatim", Word::skip},
    {"datafield", Word::skip},
    {"datastore", Word::skip},
    {"deff", Word::deff},
    {"deflang", Word::deflang},
    {"dn", Word::dn},
    {"do", Word::skip},
    {"doccomm", Word::skip},
    {"docvar", Word::skip},
    {"emdash", Word::emdash},
    {"emspace", Word::emspace},
    {"endash", Word::endash},
    {"enspace", Word::enspace},
    {"expandedcolortbl", Word::skip},
    {"f", Word::f},
    {"falt", Word::skip},
    {"fcharset", Word::fcharset},
    {"ffdeftext", Word::skip},
    {"ffentrymcr", Word::skip},
    {"ffexitmcr", Word::skip},
    {"ffformat", Word::skip},
    {"ffhelptext", Word::skip},
    {"ffl", Word::skip},
    {"ffname", Word::skip},
    {"ffstattext", Word::skip},
    {"field", Word::field},
    {"filetbl", Word::skip},
    {"fldinst", Word::fldinst},
    {"fldrslt", Word::fldrslt},
    {"fname", Word::skip},
    {"fonttbl", Word::fonttbl},
    {"footer", Word::skip},
    {"footerf", Word::skip},
    {"footerl", Word::skip},
    {"footerr", Word::skip},
    {"footnote", Word::footnote},
    {"fs", Word::fs},
    {"ftnalt", Word::ftnalt},
    {"ftncn", Word::skip},
    {"ftnsep", Word::skip},
    {"ftnsepc", Word::skip},
    {"generator", Word::skip},
    {"header", Word::skip},
    {"headerf", Word::skip},
    {"headerl", Word::skip},
    {"headerr", Word::skip},
    {"hlinkbase", Word::skip},
    {"i", Word::i},
    {"ilvl", Word::ilvl},
    {"info", Word::info},
    {"intbl", Word::intbl},
    {"itap", Word::itap},
    {"jpegblip", Word::jpegblip},
    {"keywords", Word::skip},
    {"latentstyles", Word::skip},
    {"ldblquote", Word::ldblquote},
    {"levelnfc", Word::levelnfc},
    {"levelnfcn", Word::levelnfc},
    {"levelstartat", Word::levelstartat},
    {"line", Word::line},
    {"list", Word::list},
    {"listid", Word::listid},
    {"listlevel", Word::listlevel},
    {"listoverridetable", Word::listoverridetable},
    {"listpicture", Word::skip},
    {"listtable", Word::listtable},
    {"listtext", Word::listtext},
    {"lquote", Word::lquote},
    {"ls", Word::ls},
    {"ltrmark", Word::ltrmark},
    {"mac", Word::mac},
    {"manager", Word::skip},
    {"mmathPict", Word::skip},
    {"mmathPr", Word::skip},
    {"nestcell", Word::nestcell},
    {"nestrow", Word::nestrow},
    {"nesttableprops", Word::nesttableprops},
    {"nonesttables", Word::skip},
    {"nonshppict", Word::skip},
    {"nosupersub", Word::nosupersub},
    {"objalias", Word::skip},
    {"objclass", Word::skip},
    {"objdata", Word::skip},
    {"object", Word::object},
    {"objname", Word::skip},
    {"objsect", Word::skip},
    {"objtime", Word::skip},
    {"oldcprops", Word::skip},
    {"oldpprops", Word::skip},
    {"oldsprops", Word::skip},
    {"oldtprops", Word::skip},
    {"operator", Word::skip},
    {"page", Word::par},
    {"panose", Word::skip},
    {"par", Word::par},
    {"pard", Word::pard},
    {"passwordhash", Word::skip},
    {"pc", Word::pc},
    {"pca", Word::pca},
    {"pgdsctbl", Word::skip},
    {"pgptbl", Word::skip},
    {"pich", Word::pich},
    {"pichgoal", Word::pichgoal},
    {"picprop", Word::picprop},
    {"pict", Word::pict},
    {"picw", Word::picw},
    {"picwgoal", Word::picwgoal},
    {"plain", Word::plain},
    {"pn", Word::pn},
    {"pndec", Word::pndec},
    {"pngblip", Word::pngblip},
    {"pnlcltr", Word::pnlcltr},
    {"pnlcrm", Word::pnlcrm},
    {"pnlvl", Word::pnlvl},
    {"pnlvlblt", Word::pnlvlblt},
    {"pnlvlbody", Word::pnlvlbody},
    {"pnseclvl", Word::skip},
    {"pnstart", Word::pnstart},
    {"pntext", Word::listtext},
    {"pnucltr", Word::pnucltr},
    {"pnucrm", Word::pnucrm},
    {"printim", Word::skip},
    {"private", Word::skip},
    {"protusertbl", Word::skip},
    {"pxe", Word::skip},
    {"qc", Word::qc},
    {"qd", Word::qleft},
    {"qj", Word::qleft},
    {"ql", Word::qleft},
    {"qmspace", Word::qmspace},
    {"qr", Word::qleft},
    {"rdblquote", Word::rdblquote},
    {"result", Word::result},
    {"revtbl", Word::skip},
    {"revtim", Word::skip},
    {"row", Word::row},
    {"rquote", Word::rquote},
    {"rsidtbl", Word::skip},
    {"rtlmark", Word::rtlmark},
    {"s", Word::s},
    {"sbasedon", Word::sbasedon},
    {"sect", Word::par},
    {"shp", Word::shp},
    {"shpinst", Word::shpinst},
    {"shppict", Word::shppict},
    {"shprslt", Word::skip},
    {"sn", Word::sn},
    {"sp", Word::sp},
    {"strike", Word::strike},
    {"striked", Word::strike},
    {"stylesheet", Word::stylesheet},
    {"sub", Word::sub},
    {"subject", Word::skip},
    {"super", Word::super},
    {"sv", Word::sv},
    {"tab", Word::tab},
    {"tc", Word::skip},
    {"tcn", Word::skip},
    {"template", Word::skip},
    {"themedata", Word::skip},
    {"title", Word::title},
    {"trhdr", Word::trhdr},
    {"trleft", Word::trleft},
    {"trowd", Word::trowd},
    {"txe", Word::skip},
    {"u", Word::u},
    {"uc", Word::uc},
    {"ud", Word::ud},
    {"ul", Word::ul},
    {"uld", Word::ul},
    {"uldash", Word::ul},
    {"uldashd", Word::ul},
    {"uldashdd", Word::ul},
    {"uldb", Word::ul},
    {"ulhwave", Word::ul},
    {"ulldash", Word::ul},
    {"ulnone", Word::ulnone},
    {"ulth", Word::ul},
    {"ulthd", Word::ul},
    {"ulthdash", Word::ul},
    {"ulthdashd", Word::ul},
    {"ulthdashdd", Word::ul},
    {"ulthldash", Word::ul},
    {"ululdbwave", Word::ul},
    {"ulw", Word::ul},
    {"ulwave", Word::ul},
    {"up", Word::up},
    {"userprops", Word::skip},
    {"wgrffmtfilter", Word::skip},
    {"xe", Word::skip},
    {"xmlattrname", Word::skip},
    {"xmlattrvalue", Word::skip},
    {"xmlclose", Word::skip},
    {"xmlnstbl", Word::skip},
    {"xmlopen", Word::skip},
    {"zwbo", Word::zwbo},
    {"zwj", Word::zwj},
    {"zwnj", Word::zwnj},
});
static_assert(std::is_sorted(rtf_word_table.begin(), rtf_word_table.end(),
                             [](const WordEntry& a, const WordEntry& b) { return a.name < b.name; }),
              "the word table is sorted by name");

// The place of a control word in the table below: its first eight letters
// (as a little-endian number, zeros past the end) mixed with its length, so
// that a reader can take them from the bytes where they stand in one load;
// the top 12 bits of one multiplication. The multiplier is one under which no
// two words of the table share a place (make_word_index fails to compile
// otherwise: a word added may need another odd multiplier, found by trying
// them), so that a word is found, or known to be none, at its place alone.
inline constexpr std::size_t kWordSlots = 4096;
constexpr std::size_t word_slot_of(std::uint64_t first8, std::size_t length) {
  return static_cast<std::size_t>(((first8 ^ length) * 0xEB2B5693BABB7FBBull) >> 52);
}
constexpr std::uint64_t first8_of(std::string_view name) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < name.size() && i < 8; ++i)
    v |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
  return v;
}

// At the place of each word, the word itself: its first eight letters as
// word_slot_of takes them, its length, what it does and its index + 1 in
// rtf_word_table (0 for a free place), so that a look-up compares the rest
// of the letters only for a word longer than eight.
struct WordSlot {
  std::uint64_t first8 = 0;
  std::uint8_t length = 0;
  Word word = Word::none;
  std::uint16_t at = 0;
};
// Called where two control words would share a place in the index: not
// constexpr, so that the index does not compile then (and the builds without
// exceptions cannot throw). Choose another multiplier in word_slot_of.
inline void two_words_share_a_place() {}
constexpr std::array<WordSlot, kWordSlots> make_word_index() {
  std::array<WordSlot, kWordSlots> t{};
  for (std::size_t k = 0; k < rtf_word_table.size(); ++k) {
    std::string_view name = rtf_word_table[k].name;
    WordSlot& slot = t[word_slot_of(first8_of(name), name.size())];
    if (slot.at) two_words_share_a_place();
    slot = {first8_of(name), static_cast<std::uint8_t>(name.size()), rtf_word_table[k].word,
            static_cast<std::uint16_t>(k + 1)};
  }
  return t;
}
inline constexpr std::array<WordSlot, kWordSlots> rtf_word_index = make_word_index();

// What the control word `name` (its letters, without the backslash) does;
// `first8` is first8_of(name). A free place has length 0, which no name has.
inline Word find_word(std::string_view name, std::uint64_t first8) {
  const WordSlot& slot = rtf_word_index[word_slot_of(first8, name.size())];
  if (slot.first8 != first8 || slot.length != name.size()) return Word::none;
  if (name.size() > 8 && rtf_word_table[slot.at - 1u].name.substr(8) != name.substr(8)) return Word::none;
  return slot.word;
}
inline Word find_word(std::string_view name) { return find_word(name, first8_of(name)); }

}  // namespace quib::faithful
