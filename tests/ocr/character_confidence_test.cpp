// Each character of an assembled line takes the probability of the character it was read as.
#include "character_confidence.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zennick_ocr::line_character_confidences;

// Runs a table of assembled lines against the pieces they came from, comparing the confidences
// character by character, then checks the inputs that yield an empty result. Confidences count
// characters, not bytes, so 姓名 takes two.
TEST(CharacterConfidence, LineCharactersTakeThoseOfTheirPieces) {
  struct Case {
    const char* what;
    std::string line, pieces;
    std::vector<float> characters, want;
  };
  // Where several piece characters could match, the first one's value is expected: the line's
  // single 1 takes 0.3 and the extra 1's 0.4 is dropped, just as three spaces made one keep 0.5.
  const std::vector<Case> table = {
      {"as read", "AB1", "AB1", {0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f}},
      {"a space added between pieces counts as certain",
       "姓名 张三",
       "姓名张三",
       {0.1f, 0.2f, 0.3f, 0.4f},
       {0.1f, 0.2f, 1.0f, 0.3f, 0.4f}},
      {"a space dropped between Chinese characters",
       "姓名张三",
       "姓名 张三",
       {0.1f, 0.2f, 0.5f, 0.3f, 0.4f},
       {0.1f, 0.2f, 0.3f, 0.4f}},
      {"a run of spaces made one",
       "A B",
       "A   B",
       {0.1f, 0.5f, 0.6f, 0.7f, 0.2f},
       {0.1f, 0.5f, 0.2f}},
      {"the same character in both pieces",
       "期：1987年",
       "期：11987年",
       {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f},
       {0.1f, 0.2f, 0.3f, 0.5f, 0.6f, 0.7f, 0.8f}},
      {"no line", "", "", {}, {}},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.what);
    const std::vector<float> got = line_character_confidences(c.line, c.pieces, c.characters);
    // Fatal, since the loop below indexes `want` by the size of `got`.
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.want[i]) << i;
  }
}

TEST(CharacterConfidence, NothingWhenTheProbabilitiesDoNotFitOrTheLineIsHuge) {
  // Two characters with one probability, then with three: either mismatch gives an empty result,
  // not a partial one.
  EXPECT_TRUE(line_character_confidences("AB", "AB", {0.5f}).empty());
  EXPECT_TRUE(line_character_confidences("AB", "AB", {0.5f, 0.5f, 0.5f}).empty());
  // The counts agree here, so length alone causes the empty result; 300 characters are still
  // answered in full.
  const std::string huge(2000, 'x');
  EXPECT_TRUE(line_character_confidences(huge, huge, std::vector<float>(2000, 0.5f)).empty());
  const std::string long_line(300, 'x');
  EXPECT_EQ(line_character_confidences(long_line, long_line, std::vector<float>(300, 0.5f)).size(),
            300u);
}

}  // namespace
