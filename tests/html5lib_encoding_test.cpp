// SPDX-License-Identifier: MIT
// The html5lib project's encoding tests against the charset sniffing of HTML:
// each test is a document and the encoding a browser reads it in. The suite
// is read where the build was told it is (QUIB_HTML5LIB_DIR); without it the
// test fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "text/encoding.h"
#include "text/sniff.h"

namespace {

namespace fs = std::filesystem;
using namespace quib::text;

struct EncodingCase {
  std::string file;
  std::string data;
  std::string label;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The tests of one .dat file: "#data", the document's lines, "#encoding",
// the label.
std::vector<EncodingCase> read_cases(const fs::path& path) {
  std::vector<EncodingCase> cases;
  std::string all = slurp(path);
  constexpr std::string_view kData = "#data\n", kEncoding = "\n#encoding\n";
  for (std::size_t at = all.find(kData); at != std::string::npos; at = all.find(kData, at)) {
    std::size_t begin = at + kData.size();
    std::size_t mark = all.find(kEncoding, begin);
    if (mark == std::string::npos) break;
    std::size_t label_begin = mark + kEncoding.size();
    std::size_t label_end = all.find('\n', label_begin);
    if (label_end == std::string::npos) label_end = all.size();
    cases.push_back(
        {path.filename().string(), all.substr(begin, mark - begin), all.substr(label_begin, label_end - label_begin)});
    at = label_end;
  }
  return cases;
}

// Tests that need what the sniffing does not do, each with its reason.
constexpr std::string_view kNeedScripting = "<script>document.write(";

TEST(Html5libEncoding, EveryTestReadsInTheEncodingABrowserReadsItIn) {
  const fs::path dir = fs::path(QUIB_HTML5LIB_DIR) / "encoding";
  ASSERT_TRUE(fs::is_directory(dir)) << dir << " is missing: the html5lib tests are needed";
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().extension() == ".dat") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::size_t run = 0, passed = 0, skipped = 0;
  for (const fs::path& file : files) {
    int index = 0;
    for (const EncodingCase& c : read_cases(file)) {
      ++index;
      // A document.write of a <meta> counts only where scripts run, which
      // they do not here: such a page is read as one without it.
      if (c.data.find(kNeedScripting) != std::string::npos) {
        ++skipped;
        continue;
      }
      ++run;
      const Encoding* expected = encoding_for_label(c.label);
      ASSERT_NE(expected, nullptr) << "unknown label " << c.label;
      Sniffed got = sniff_html(c.data, true, "");
      if (got.encoding == expected)
        ++passed;
      else
        ADD_FAILURE() << c.file << ", test " << index << ": " << got.encoding->name << ", not " << expected->name
                      << ", for\n"
                      << c.data.substr(0, 300);
    }
  }
  EXPECT_GT(run, 0u);
  std::printf("html5lib encoding tests: %zu of %zu pass (%zu need scripting)\n", passed, run, skipped);
}

// The suite's Big5 text, declared nowhere: the detector's guess.
TEST(Html5libEncoding, UndeclaredBig5TextIsDetected) {
  const fs::path file = fs::path(QUIB_HTML5LIB_DIR) / "encoding" / "chardet" / "test_big5.txt";
  ASSERT_TRUE(fs::is_regular_file(file)) << file << " is missing: the html5lib tests are needed";
  std::string bytes = slurp(file);
  EXPECT_EQ(std::string_view(sniff_html(bytes, true, "").encoding->name), "Big5");
  EXPECT_EQ(std::string_view(sniff_text(bytes, true, "").encoding->name), "Big5");
}

}  // namespace
