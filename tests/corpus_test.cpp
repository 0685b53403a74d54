// SPDX-License-Identifier: MIT
// Real documents written by other programs, through all nine pairings: the
// program ends well, its output carries the writer's frame, and the in-place
// token path, the byte-by-byte path, the token loops without the fast loops
// and the program give the same bytes.
#include <gtest/gtest.h>

#include "test_support.h"

namespace quib {
namespace {

using test::Pairing;

class Corpus : public ::testing::TestWithParam<Pairing> {};

TEST_P(Corpus, ConvertsEveryDocument) {
  const Pairing p = GetParam();
  auto files = test::corpus_files();
  ASSERT_FALSE(files.empty()) << "no documents in " QUIB_CORPUS_DIR " (QUIB_CORPUS_DIR)";
  test::ScratchDir dir;
  for (const std::string& file : files) {
    std::string input = test::read_file(file);
    std::string out = convert(input, p.from, p.to, {.exact = true});
    if (const char* fault = test::frame_fault(out, p.to)) ADD_FAILURE() << file << ": " << fault;
    EXPECT_EQ(test::convert_chunked(input, p.from, p.to, false, 1), out) << file << " byte by byte";
    EXPECT_EQ(test::convert_chunked(input, p.from, p.to, true, 4093),
              convert(input, p.from, p.to, {.font_sizes = true, .exact = true}))
        << file << " in odd chunks with -s";
    for (bool fs : {false, true}) {
      EXPECT_EQ(test::convert_reference(input, p.from, p.to, fs),
                convert(input, p.from, p.to, {.font_sizes = fs, .exact = true}))
          << file << (fs ? " with -s" : "") << ": the fast loops and the token loops differ";
    }

    test::Run run = test::run_program(dir.path, std::string("-f") + test::format_letter(p.from) + " '" + file + "' -o" +
                                                    test::format_letter(p.to) + " out.doc");
    EXPECT_EQ(run.status, 0) << file;
    EXPECT_EQ(test::read_file(dir.file("out.doc")), out) << file << ": the program and the library differ";
  }
}

INSTANTIATE_TEST_SUITE_P(AllPairings, Corpus, ::testing::ValuesIn(test::kAllPairings), test::PairingName());

}  // namespace
}  // namespace quib
