// SPDX-License-Identifier: MIT
// The structure the faithful RTF reader gives beside the text: headings,
// lists, tables, links, bookmarks, pictures and the inline marks. The
// expected structure of each fixture was read off LibreOffice's HTML export
// (soffice --headless --convert-to html) of the same bytes, and its markers
// off LibreOffice's text export; where the reader shows more than
// LibreOffice does, the row says so. Marks as EventSink (tests/faithful_sink.h)
// writes them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "faithful/readers/readers.h"
#include "faithful_sink.h"
#include "memory_streams.h"

namespace {

// The most a held row may take, as the reader holds it.
constexpr std::size_t kRowHoldBytes = std::size_t{1} << 20;
// The most the notes held for the end may take.
constexpr std::size_t kNotesBytes = std::size_t{1} << 20;

std::string events(std::string_view rtf, std::size_t chunk = 0, std::string* picture = nullptr) {
  quib::testing::EventSink sink;
  quib::Charset charset;
  quib::testing::MemorySource source(rtf, chunk);
  quib::faithful::read_rtf(source.stream(), sink, {}, charset);
  if (picture) *picture = sink.picture_data;
  EXPECT_TRUE(sink.finished);
  return sink.out;
}

struct Shape {
  const char* name;
  std::string_view rtf;
  std::string_view expected;
};

// A 2x2 red PNG.
#define PNG_HEX                                                                                                    \
  "89504e470d0a1a0a0000000d4948445200000002000000020802000000fdd49a730000001049444154789c63f8cfc000440c100a001fee" \
  "03fd8b5f14d40000000049454e44ae426082"

const Shape kShapes[] = {
    // Word: a list table, \ls and \listtext in the Symbol font (its bullet
    // 0xB7 is U+2022, as LibreOffice's text export shows it).
    {"word_listtext_symbol_bullet",
     R"({\rtf1\ansi\deff0{\fonttbl{\f0\froman Times New Roman;}{\f3\froman\fcharset2 Symbol;}}
{\*\listtable{\list\listtemplateid1{\listlevel\levelnfc23\levelnfcn23\leveljc0\leveljcn0\levelfollow0\levelstartat1\levelspace0\levelindent0{\leveltext\leveltemplateid67698689\'01\u-3913 ?;}{\levelnumbers;}\f3\fi-360\li720\lin720 }{\listname ;}\listid100}}
{\*\listoverridetable{\listoverride\listid100\listoverridecount0\ls1}}
\pard before\par
\pard\fi-360\li720\ls1\ilvl0{\listtext\pard\plain\f3 \'b7\tab}one\par
{\listtext\pard\plain\f3 \'b7\tab}two\par
\pard after\par})",
     "before|<ul><li \"\xe2\x80\xa2\">one</li>|<li \"\xe2\x80\xa2\">two</li></list>|after|"},
    // Word 95 and WordPad: \pntext with \pn; a change of kind is a new list.
    {"pntext",
     R"({\rtf1\ansi\deff0{\fonttbl{\f0\fswiss Arial;}{\f1\froman\fcharset2 Symbol;}}
\pard before\par
\pard{\pntext\f0 1.\tab}{\*\pn\pnlvlbody\pnf0\pnindent360\pnstart1\pndec{\pntxta .}}\fi-360\li360 one\par
{\pntext\f0 2.\tab}two\par
\pard{\pntext\f1\'b7\tab}{\*\pn\pnlvlblt\pnf1\pnindent360{\pntxtb\'b7}}\fi-360\li360 bullet\par
\pard{\pntext\f0 a)\tab}{\*\pn\pnlvlbody\pnf0\pnindent360\pnstart1\pnlcltr{\pntxta )}}\fi-360\li360 letter\par
\pard after\par})",
     "before|<ol><li \"1.\" 1>one</li>|<li \"2.\" 2>two</li></list>|<ul><li \"\xe2\x80\xa2\">bullet</li></list>|"
     "<ol type=a><li \"a)\" 1>letter</li></list>|after|"},
    // Cocoa: \listtext between tabs, paragraphs ended by a backslash and a
    // line end.
    {"cocoa_lists",
     "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2709\n{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n"
     "{\\*\\listtable{\\list\\listtemplateid1\\listhybrid{\\listlevel\\levelnfc23\\levelnfcn23\\leveljc0\\leveljcn0"
     "\\levelfollow0\\levelstartat1\\levelspace360\\levelindent0{\\*\\levelmarker \\{disc\\}}{\\leveltext"
     "\\leveltemplateid1\\'01\\uc0\\u8226 ;}{\\levelnumbers;}\\fi-360\\li720\\lin720 }{\\listname ;}\\listid1}\n"
     "{\\list\\listtemplateid2\\listhybrid{\\listlevel\\levelnfc0\\levelnfcn0\\leveljc0\\leveljcn0\\levelfollow0"
     "\\levelstartat1\\levelspace360\\levelindent0{\\*\\levelmarker \\{decimal\\}.}{\\leveltext\\leveltemplateid101"
     "\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720\\lin720 }{\\listname ;}\\listid2}}\n"
     "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}{\\listoverride\\listid2"
     "\\listoverridecount0\\ls2}}\n\\pard\\tx720\\pardirnatural\\partightenfactor0\n\n\\f0\\fs24 \\cf0 before\\\n"
     "\\pard\\tx220\\tx720\\pardirnatural\\partightenfactor0\n\\ls1\\ilvl0\\cf0 {\\listtext\t\\uc0\\u8226 \t}disc "
     "one\\\n{\\listtext\t\\uc0\\u8226 \t}disc two\\\n\\pard\\tx220\\tx720\\pardirnatural\\partightenfactor0\n"
     "\\ls2\\ilvl0\\cf0 {\\listtext\t1.\t}num one\\\n{\\listtext\t2.\t}num two\\\n"
     "\\pard\\tx720\\pardirnatural\\partightenfactor0\n\\cf0 after}",
     "before|<ul><li \"\xe2\x80\xa2\">disc one</li>|<li \"\xe2\x80\xa2\">disc two</li></list>|"
     "<ol><li \"1.\" 1>num one</li>|<li \"2.\" 2>num two</li></list>|after"},
    // \ls numbering with two levels, the first starting at 3; the nested
    // list is inside the item before it.
    {"ls_two_levels",
     R"({\rtf1\ansi\deff0{\fonttbl{\f0\froman Times New Roman;}}
{\*\listtable{\list\listtemplateid1{\listlevel\levelnfc0\levelnfcn0\leveljc0\leveljcn0\levelfollow0\levelstartat3\levelspace0\levelindent0{\leveltext\'02\'00.;}{\levelnumbers\'01;}\fi-360\li720\lin720 }{\listlevel\levelnfc4\levelnfcn4\leveljc0\leveljcn0\levelfollow0\levelstartat1\levelspace0\levelindent0{\leveltext\'02\'01);}{\levelnumbers\'01;}\fi-360\li1440\lin1440 }{\listname ;}\listid200}}
{\*\listoverridetable{\listoverride\listid200\listoverridecount0\ls1}}
\pard before\par
\pard\fi-360\li720\ls1\ilvl0{\listtext\pard\plain 3.\tab}three\par
\pard\fi-360\li1440\ls1\ilvl1{\listtext\pard\plain a)\tab}three a\par
{\listtext\pard\plain b)\tab}three b\par
\pard\fi-360\li720\ls1\ilvl0{\listtext\pard\plain 4.\tab}four\par
\pard after\par})",
     "before|<ol start=3><li \"3.\" 3>three|<ol type=a><li \"a)\" 1>three a</li>|<li \"b)\" 2>three b</li></list>"
     "</li>|<li \"4.\" 4>four</li></list>|after|"},
    // HYPERLINK fields: a URL, a place in the document (\l), both; a bookmark.
    {"hyperlink_fields_and_bookmark",
     R"({\rtf1\ansi\deff0{\fonttbl{\f0 Times;}}
\pard see {\field{\*\fldinst{HYPERLINK "http://example.com/a?b=1"}}{\fldrslt{\ul the site}}} and {\field{\*\fldinst HYPERLINK \\l "sec1"}{\fldrslt inside}} and {\field{\*\fldinst{HYPERLINK "http://example.com/doc" \\l "part"}}{\fldrslt both}} now\par
{\*\bkmkstart sec1}Target{\*\bkmkend sec1}\par})",
     "see <a http://example.com/a?b=1>the site</a> and <a #sec1>inside</a> and "
     "<a http://example.com/doc#part>both</a> now|<#sec1>Target|"},
    // A row with an empty cell and a nested table (Word's \itap2, \nestcell
    // and \nesttableprops, whose \cellx come after the cells: the nested
    // row is held till they come).
    {"table_empty_cell_and_nested",
     R"({\rtf1\ansi\deff0{\fonttbl{\f0 Times;}}
\pard before\par
\trowd\trgaph108\cellx2000\cellx4000\cellx6000
\pard\intbl\itap1 A1\cell \cell\pard\intbl\itap2 n1\nestcell n2\nestcell{\*\nesttableprops\trowd\cellx1000\cellx2000\nestrow}{\nonesttables\par}
\pard\intbl\itap1 C1 end\cell\row
\trowd\trgaph108\cellx2000\cellx4000\cellx6000
\pard\intbl A2\cell B2\cell C2\cell\row
\pard after\par})",
     "before|<table><tr><td w=2000>A1</td><td w=2000></td><td w=2000><table><tr><td w=1000>n1</td><td w=1000>n2</td>"
     "</tr>"
     "</table>/1C1 end</td></tr>/1<tr><td w=2000>A2</td><td w=2000>B2</td><td w=2000>C2</td></tr></table>/1after|"},
    // \clmgf/\clmrg as a colspan. LibreOffice gives the vertically merged
    // cells a rowspan; a reader that holds no rows cannot know it when the
    // first cell begins, so the cell under it is an empty one.
    {"merged_cells",
     R"({\rtf1\ansi\deff0{\fonttbl{\f0 Times;}}
\trowd\clmgf\cellx2000\clmrg\cellx4000\cellx6000
\pard\intbl wide\cell\cell C1\cell\row
\trowd\trhdr\clvmgf\cellx2000\cellx4000\cellx6000
\pard\intbl tall\cell B2\cell C2\cell\row
\trowd\clvmrg\cellx2000\cellx4000\cellx6000
\pard\intbl\cell B3\cell C3\cell\row
\pard after\par})",
     "<table><tr><td cs=2 w=4000>wide</td><td w=2000>C1</td></tr>/1<tr h><td w=2000 h>tall</td><td w=2000 h>B2</td>"
     "<td w=2000 h>C2</td></tr>/1<tr><td w=2000></td><td w=2000>B3</td><td w=2000>C3</td></tr></table>/1after|"},
    // The text of a nested row's last cell inside \nesttableprops is shown;
    // the outer row, defined at its end, is the one held (its nested row
    // is not).
    {"nesttableprops_text",
     R"({\rtf1\ansi\deff0{\fonttbl{\f0 Times;}}
\pard\intbl\itap1 outer\cell\pard\intbl\itap2 Judge A\nestcell{\*\nesttableprops\trowd\cellx1000\cellx2000 Judge B\nestcell\nestrow}\pard\intbl\itap1\cell\trowd\cellx3000\cellx6000\row
\pard after\par})",
     "<table><tr><td w=3000>outer</td><td w=3000><table><tr><td>Judge A</td><td>Judge B</td></tr></table>/1</td>"
     "</tr></table>/1"
     "after|"},
    // Headings are the paragraphs of a style named "heading N" or "Heading
    // N" (N to 6, blanks around it), or based on such a style defined before
    // it, its name's level first; a numbered heading keeps its number as
    // text. Body text, as LibreOffice shows it: an alias after a comma,
    // another case or language, "heading 7", a style based on a heading
    // defined after it, and an outline level, the style's or the
    // paragraph's.
    {"headings",
     R"({\rtf1\ansi\deff0{\fonttbl{\f0 Times;}}
{\stylesheet{\s0 Normal;}{\s1\outlinelevel0 heading 1;}{\s2 Heading 2,h2;}{\s3 \'dcberschrift 3;}{\s4 Titre 4;}{\s20 Body;}{\s21 Heading 2 Char;}
{\s5  Heading 3 ;}{\s6 HEADING 4;}{\s7 heading 7;}{\s8\outlinelevel1 Chapter;}{\s9\sbasedon5 Part;}{\s10\sbasedon1 heading 4;}{\s11\sbasedon12 Early;}{\s12 heading 2;}}
{\*\listoverridetable{\listoverride\listid5\listoverridecount0\ls1}}
\pard\plain\s1 One\par
\pard\plain\s2 Two\par
\pard\plain\s3 Three\par
\pard\plain\s4 Four\par
\pard\plain\s20 body\par
\pard\plain\s21 not\par
\pard\plain\outlinelevel4 Five\par
{\listtext 2.\tab}\pard\plain\s1\ls1 Numbered\par
\pard\plain\s5 Spaced\par
\pard\plain\s6 Upper\par
\pard\plain\s7 Seven\par
\pard\plain\s8 Outlined\par
\pard\plain\s9 Based\par
\pard\plain\s10 Own\par
\pard\plain\s11 Early\par
\pard plain\par})",
     "<h1>One</h>|Two|Three|Four|body|not|Five|<h1>2. Numbered</h>|<h3>Spaced</h>|Upper|Seven|Outlined|"
     "<h3>Based</h>|<h4>Own</h>|Early|plain|"},
    // Footnotes and an endnote: the mark where each stands, raised and
    // linked to its note; after the body the footnotes, then the endnotes,
    // each linked back, with its paragraphs and styles (the note's own
    // \chftn is its mark).
    {"notes",
     R"({\rtf1\ansi\deff0{\fonttbl{\f0 Times;}}
\pard One{\super\chftn}{\footnote\pard\plain{\super\chftn} First {\strike struck}\par\pard Second\par} two{\footnote\ftnalt\pard{\super\chftn} End\par}\par
\pard\intbl three{\footnote \pard\plain Cell\cell note}\cell\row
})",
     "One<#footnote-1-ref><a #footnote-1>{^:1}</a> two<#endnote-1-ref><a #endnote-1>{^:i}</a>|<table><tr><td>three"
     "<#footnote-2-ref><a #footnote-2>{^:2}</a></td></tr></table>/1<#footnote-1><a #footnote-1-ref>1</a> "
     "First {s:struck}|Second|<#footnote-2><a #footnote-2-ref>2</a>Cell|note|<#endnote-1><a #endnote-1-ref>i</a> "
     "End|"},
    // Strike-through, superscript and subscript in their RTF spellings, and
    // \line.
    {"inline_marks",
     R"({\rtf1\ansi\deff0{\fonttbl{\f0 Times;}}
\pard a {\strike struck} b {\striked1 double} c x{\super 2} H{\sub 2}O e{\up6 up} f{\dn6 down} g\line h{\strike\strike0  i}\par})",
     "a {s:struck} b {s:double} c x{^:2} H{_:2}O e{^:up} f{_:down} g<br>h i|"},
    // Cocoa's line and paragraph separators are a line break and a
    // paragraph end (LibreOffice keeps them as characters).
    {"unicode_separators",
     "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2709\n{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n"
     "\\pard\\f0 one\\uc0\\u8232 two\\u8233 three\\par}",
     "one<br>two|three|"},
    // A PNG in \shppict with its description; the metafile copy for older
    // readers is not read.
    {"png_picture",
     "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times;}}\n\\pard before {\\*\\shppict{\\pict{\\*\\picprop{\\sp{\\sn "
     "wzDescription}{\\sv A red square}}}\\pngblip\\picw2\\pich2\\picwgoal30\\pichgoal30 " PNG_HEX
     "}}{\\nonshppict{\\pict\\wmetafile8 0100}} after\\par}",
     "before <img image/png \"A red square\" 2x2 73> after|"},
    // A description that is the path of the picture's file is none
    // (LibreOffice shows no alt text for it).
    {"picture_path_is_no_description",
     "{\\rtf1\\ansi {\\*\\shppict{\\pict{\\*\\picprop{\\sp{\\sn wzDescription}{\\sv "
     "C:\\\\data\\\\duck.jpg}}}\\jpegblip 00}}}",
     "<img image/jpeg \"\" 0x0 1>"},
    // A picture of another kind: only its place, without its bytes.
    {"metafile_picture", "{\\rtf1\\ansi x{\\pict\\wmetafile8\\picwgoal300\\pichgoal150 0100ff}y\\par}",
     "x<img - \"\" 20x10 0>y|"},
};

TEST(FaithfulRtfShape, ReadsTheStructureLibreOfficeShows) {
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(s.name);
    for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
      SCOPED_TRACE(chunk);
      EXPECT_EQ(events(s.rtf, chunk), s.expected);
    }
  }
}

std::string hex_to_bytes(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// A picture's bytes, written in hexadecimal or after \binN, are the bytes
// given; one past the cap is given by its description alone.
TEST(FaithfulRtfShape, PictureBytes) {
  const std::string png = hex_to_bytes(PNG_HEX);
  std::string got;
  events("{\\rtf1\\ansi {\\pict\\pngblip " PNG_HEX "}}", 0, &got);
  EXPECT_EQ(got, png);
  const std::string hex = PNG_HEX;
  const std::string split =
      "{\\rtf1\\ansi {\\pict\\pngblip\\picw2\\pich2\n" + hex.substr(0, 41) + "\r\n" + hex.substr(41) + "}}";
  events(split, 3, &got);
  EXPECT_EQ(got, png);
  const std::string bin = "{\\rtf1\\ansi {\\pict\\jpegblip\\bin" + std::to_string(png.size()) + " " + png + "}z}";
  EXPECT_EQ(events(bin, 5, &got), "<img image/jpeg \"\" 0x0 73>z");
  EXPECT_EQ(got, png);
  const std::size_t cap = std::size_t{16} << 20;
  const std::string big = "{\\rtf1\\ansi {\\pict{\\*\\picprop{\\sp{\\sn wzDescription}{\\sv chart}}}\\pngblip\\bin" +
                          std::to_string(cap + 1) + " " + std::string(cap + 1, 'x') + "}z}";
  EXPECT_EQ(events(big), "<img - \"chart\" 0x0 0>z");
}

// A held row gives its cells the widths and spans of the definition that
// ends it; one past the bound goes on as it comes, in the same order.
TEST(FaithfulRtfShape, HeldRows) {
  const std::string head = "{\\rtf1\\ansi\\trowd\\cellx5000\\pard\\intbl\\itap2 a\\nestcell ";
  const std::string tail =
      "\\nestcell c\\nestcell{\\*\\nesttableprops\\trowd\\clmgf\\cellx100\\clmrg\\cellx300\\cellx600\\nestrow}"
      "\\pard\\intbl\\itap1 x\\cell\\row}";
  EXPECT_EQ(events(head + "b" + tail, 3),
            "<table><tr><td w=5000><table><tr><td cs=2 w=300>ab</td><td w=300>c</td></tr></table>/1x</td></tr>"
            "</table>/1");
  const std::string big(kRowHoldBytes + 1, 'b');
  EXPECT_EQ(events(head + big + tail), "<table><tr><td w=5000><table><tr><td>a</td><td>" + big +
                                           "</td><td>c</td></tr></table>/1x</td></tr></table>/1");
}

// Notes are held for the end up to a bound: a note that does not fit is
// given where it stands, after its mark (its paragraphs parted by line
// breaks), and a note after it that fits is held again.
TEST(FaithfulRtfShape, NotesPastTheBound) {
  const std::string held(kNotesBytes / 2, 'x');
  const std::string in_place(kNotesBytes / 2, 'y');
  const std::string rtf =
      "{\\rtf1\\ansi a{\\footnote " + held + "}b{\\footnote " + in_place + "\\par more}c{\\footnote small}\\par}";
  const std::string expected = "a<#footnote-1-ref><a #footnote-1>{^:1}</a>b{^:2}" + in_place +
                               "<br>morec<#footnote-3-ref><a #footnote-3>{^:3}</a>|<#footnote-1><a "
                               "#footnote-1-ref>1</a>" +
                               held + "|<#footnote-3><a #footnote-3-ref>3</a>small|";
  EXPECT_EQ(events(rtf), expected);
  EXPECT_EQ(events(rtf, 4093), expected);
}

// Structure that the source leaves open is closed at the end, in nesting
// order, and bad nesting in the source gives good nesting in the events.
TEST(FaithfulRtfShape, WhatIsOpenClosesInOrder) {
  const Shape cases[] = {
      {"list_in_a_cell",
       "{\\rtf1\\ansi\\pard\\intbl{\\listtext 1.\\tab}a\\par{\\listtext 2.\\tab}b\\cell\\row\\pard x}",
       "<table><tr><td><ol><li \"1.\" 1>a</li>|<li \"2.\" 2>b</li></list></td></tr></table>/1x"},
      {"unended_row_and_link",
       "{\\rtf1\\ansi\\trowd\\cellx100\\pard\\intbl {\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt a\\par b",
       "<table><tr><td w=100><a u>a</a>|<a u>b</a></td></tr></table>/1"},
      {"nested_row_never_ended", "{\\rtf1\\ansi\\pard\\intbl\\itap2 deep\\nestcell\\pard\\intbl\\itap1 out\\cell\\row}",
       "<table><tr><td><table><tr><td>deep</td></tr></table>/1out</td></tr></table>/1"},
      {"item_deeper_by_two", "{\\rtf1\\ansi\\pard{\\listtext 1.\\tab}a\\par\\ilvl2{\\listtext a.\\tab}b\\par}",
       "<ol><li \"1.\" 1>a|<ol type=a><li \"a.\" 1>b</li></list></li></list>|"},
      {"undefined_override_is_no_list", "{\\rtf1\\ansi\\pard\\ls7 a\\par}", "a|"},
      {"numbering_continued_is_no_item",
       "{\\rtf1\\ansi\\pard{\\pntext 1.\\tab}{\\*\\pn\\pnlvlbody\\pndec}a\\par\\pard{\\*\\pn\\pnlvlcont}b\\par}",
       "<ol><li \"1.\" 1>a</li></list>|b|"},
      {"bookmark_before_its_paragraph", "{\\rtf1\\ansi a\\par{\\*\\bkmkstart m}\\pard b\\par}", "a|<#m>b|"},
  };
  for (const Shape& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(events(c.rtf), c.expected);
  }
}

}  // namespace
