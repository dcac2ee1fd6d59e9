// Reading the recogniser's tab-separated output into an OcrResult.
#include "ocr/output_parser.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using ocr::parse_recogniser_output;

// A text line carries six tab-separated fields: text, confidence, x, y, width, height. With a
// single block, the result's joined text and mean confidence equal that block's own.
TEST(OcrOutput, OneLineGivesOneBlockAndItsTextAndConfidence) {
  const OcrResult r = parse_recogniser_output("A\t0.9\t10\t20\t300\t40\n");
  ASSERT_EQ(r.blocks.size(), 1u);
  EXPECT_EQ(r.blocks[0].text, "A");
  EXPECT_DOUBLE_EQ(r.blocks[0].confidence, 0.9);
  EXPECT_EQ(r.blocks[0].x, 10);
  EXPECT_EQ(r.blocks[0].y, 20);
  EXPECT_EQ(r.blocks[0].width, 300);
  EXPECT_EQ(r.blocks[0].height, 40);
  EXPECT_EQ(r.text, "A");
  EXPECT_DOUBLE_EQ(r.confidence, 0.9);
}

// Five fields are too few and the line is dropped, as are an empty line and one without tabs.
// Seven are accepted, and a seventh field that is no list of probabilities does not cost the line
// its block.
TEST(OcrOutput, FieldCountDecidesWhetherALineCounts) {
  const OcrResult r = parse_recogniser_output(
      "five\t1\t2\t3\t4\n"
      "seven\t0.5\t1\t2\t3\t4\textra\n"
      "\n"
      "no tabs at all\n");
  ASSERT_EQ(r.blocks.size(), 1u);
  EXPECT_EQ(r.blocks[0].text, "seven");
  // The height is the sixth field, so the extra one after it must not shift the columns.
  EXPECT_EQ(r.blocks[0].height, 4);
}

TEST(OcrOutput, QualityLineGivesTheReasonAndNoBlock) {
  for (const char* reason : {"blurred", "too_dark", "too_small", "no_document"}) {
    const OcrResult r =
        parse_recogniser_output(std::string("A\t0.9\t1\t2\t3\t4\nquality\t") + reason + "\n");
    ASSERT_TRUE(r.quality.has_value()) << reason;
    EXPECT_FALSE(r.quality->ok);
    EXPECT_EQ(r.quality->reason, reason);
    // Only the text line makes a block; the quality line adds neither a block nor anything to the
    // joined text.
    ASSERT_EQ(r.blocks.size(), 1u);
    EXPECT_EQ(r.text, "A");
  }
  // Without the line, or with a reason the application does not know, there is no warning; a
  // text line reading "quality" stays text.
  for (const char* output : {"A\t0.9\t1\t2\t3\t4\n", "quality\tfoggy\n",
                             "quality\tblurred\textra\n", "quality\t0.9\t1\t2\t3\t4\n"}) {
    const OcrResult r = parse_recogniser_output(output);
    EXPECT_FALSE(r.quality.has_value()) << output;
  }
  // The field count is judged before the first word: six fields make a text line, two make a
  // quality line.
  EXPECT_EQ(parse_recogniser_output("quality\t0.9\t1\t2\t3\t4\n").text, "quality");
}

// The number on a turn line counts quarter turns, so 1 gives 90 degrees and 3 gives 270. The line
// may stand before or after the text lines, or together with a quality line, and neither of those
// two makes a block.
TEST(OcrOutput, TurnLineGivesTheRotationAndNoBlock) {
  struct Case {
    const char* output;
    int32_t rotation;
    size_t blocks;
  };
  const Case table[] = {
      {"A\t0.9\t1\t2\t3\t4\nturn\t1\n", 90, 1},
      {"turn\t2\nA\t0.9\t1\t2\t3\t4\n", 180, 1},
      {"turn\t3\nquality\tblurred\n", 270, 0},
      {"A\t0.9\t1\t2\t3\t4\n", 0, 1},  // none printed: already upright
      {"turn\t0\n", 0, 0},             // out of range or unreadable: no turn
      {"turn\t4\n", 0, 0},
      {"turn\t-1\n", 0, 0},
      {"turn\tx\n", 0, 0},
      {"turn\t1\t2\t3\t4\t5\n", 0, 1},  // six fields: a text line reading "turn"
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.output);
    const OcrResult r = parse_recogniser_output(c.output);
    EXPECT_EQ(r.rotation, c.rotation);
    EXPECT_EQ(r.blocks.size(), c.blocks);
  }
}

TEST(OcrOutput, NumbersThatDoNotReadBecomeZero) {
  struct Case {
    const char* field;
    int32_t expected;
  };
  // The whole field has to be a decimal number within int32_t. One past either limit gives 0
  // rather than the nearest limit, and spaces, fractions, exponents and non-ASCII digits give 0
  // too. One leading plus or minus is accepted, but not "+-1".
  const Case cases[] = {{"12.5", 0},
                        {"", 0},
                        {"2147483648", 0},
                        {"-2147483649", 0},
                        {"+7", 7},
                        {"-3", -3},
                        {"2147483647", INT32_MAX},
                        {"-2147483648", INT32_MIN},
                        {" 5", 0},
                        {"5 ", 0},
                        {"+", 0},
                        {"-", 0},
                        {"1e3", 0},
                        {"0x10", 0},
                        {"٣", 0},
                        {"00042", 42},
                        {"+-1", 0}};
  for (const Case& c : cases) {
    // The same field goes into all four box columns, so each is held to the same rule. The
    // confidence stays valid, and a bad number must leave the block in place.
    const std::string line =
        std::string("t\t1\t") + c.field + "\t" + c.field + "\t" + c.field + "\t" + c.field + "\n";
    const OcrResult r = parse_recogniser_output(line);
    ASSERT_EQ(r.blocks.size(), 1u) << c.field;
    EXPECT_EQ(r.blocks[0].x, c.expected) << c.field;
    EXPECT_EQ(r.blocks[0].y, c.expected) << c.field;
    EXPECT_EQ(r.blocks[0].width, c.expected) << c.field;
    EXPECT_EQ(r.blocks[0].height, c.expected) << c.field;
  }
}

TEST(OcrOutput, ConfidenceReadsAsDecimalOrZero) {
  struct Case {
    const char* field;
    double expected;
  };
  // Exponents, a sign and a missing leading digit are read, and a negative value is kept rather
  // than raised to 0. Values that are not finite, or overflow a double as 1e999 does, become 0, so
  // one bad field cannot turn the mean into NaN or infinity.
  const Case cases[] = {{"abc", 0.0},  {"1.0", 1.0},    {"0.5", 0.5},   {"", 0.0},
                        {"1e-1", 0.1}, {"+0.25", 0.25}, {"-0.5", -0.5}, {"nan", 0.0},
                        {"inf", 0.0},  {"0.5x", 0.0},   {".5", 0.5},    {"1e999", 0.0}};
  for (const Case& c : cases) {
    const OcrResult r = parse_recogniser_output(std::string("t\t") + c.field + "\t0\t0\t0\t0");
    ASSERT_EQ(r.blocks.size(), 1u) << c.field;
    EXPECT_DOUBLE_EQ(r.blocks[0].confidence, c.expected) << c.field;
  }
}

// Adding the two confidences first would give 2e308, beyond the largest double of about 1.8e308,
// and the mean would be infinite.
TEST(OcrOutput, MeanOfHugeConfidencesStaysFinite) {
  const OcrResult r = parse_recogniser_output("a\t1e308\t0\t0\t0\t0\nb\t1e308\t0\t0\t0\t0");
  ASSERT_EQ(r.blocks.size(), 2u);
  EXPECT_DOUBLE_EQ(r.confidence, 1e308);
}

TEST(OcrOutput, SingleEmptyLineMeansNothingRecognised) {
  const OcrResult r = parse_recogniser_output("\n");
  EXPECT_EQ(r.text, "");
  // With no blocks there is nothing to divide by; the mean must be 0, not the NaN of 0/0.
  EXPECT_DOUBLE_EQ(r.confidence, 0.0);
  EXPECT_TRUE(r.blocks.empty());
  EXPECT_TRUE(parse_recogniser_output("").blocks.empty());
}

TEST(OcrOutput, JoinedTextSkipsOnlyALeadingEmptyText) {
  const OcrResult r = parse_recogniser_output(
      "\t1\t0\t0\t0\t0\n"
      "A\t1\t0\t0\t0\t0\n"
      "\t1\t0\t0\t0\t0\n"
      "B\t0\t0\t0\t0\t0\n");
  ASSERT_EQ(r.blocks.size(), 4u);
  // A line feed goes in only once the joined text is non-empty: the first empty text leaves
  // nothing, then come "A", "A\n" and finally "A\n\nB".
  EXPECT_EQ(r.text, "A\n\nB");
  // Blocks with empty text count towards the mean as well: (1 + 1 + 1 + 0) / 4 = 0.75.
  EXPECT_DOUBLE_EQ(r.confidence, 0.75);
}

TEST(OcrOutput, LineEndingsAndTextKeptAsPrinted) {
  // CR LF endings lose the CR; a last line without a line feed counts; text is not trimmed.
  const OcrResult r =
      parse_recogniser_output("  姓名 张三 \t0.5\t1\t2\t3\t4\r\nB\t0.5\t1\t2\t3\t4");
  ASSERT_EQ(r.blocks.size(), 2u);
  EXPECT_EQ(r.blocks[0].text, "  姓名 张三 ");
  EXPECT_EQ(r.blocks[0].height, 4);  // "4\r" would not read as a number
  EXPECT_EQ(r.blocks[1].text, "B");
  EXPECT_EQ(r.text, "  姓名 张三 \nB");
}

TEST(OcrOutput, InvalidUtf8BecomesReplacementCharacters) {
  // The literal is split before the "b" because a hex escape takes in every hex digit that follows
  // it, and "b" is one.
  const OcrResult r = parse_recogniser_output(
      "a\xFF"
      "b\xE4\xB8\t1\t0\t0\t0\t0\n\xC0\xAF\t1\t0\t0\t0\t0\n");
  ASSERT_EQ(r.blocks.size(), 2u);
  // The lone FF becomes one U+FFFD. E4 B8 is the start of a three-byte character cut short, and
  // its two bytes together become one as well.
  EXPECT_EQ(r.blocks[0].text,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  // C0 can never begin a valid sequence, which leaves AF a stray continuation byte, so each gets
  // its own replacement.
  EXPECT_EQ(r.blocks[1].text, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// The seventh field gives each character's probability; the block names the runs below the
// threshold, in code points of its text.
TEST(OcrOutput, CharacterProbabilitiesMarkTheUncertainRuns) {
  // Both values are derived from the constant, so the case at the threshold stays exact if the
  // constant changes.
  const std::string low = std::to_string(ocr::kUncertainPercent - 1);
  const std::string sure = std::to_string(ocr::kUncertainPercent);
  struct Case {
    std::string text, characters;
    // No value means the probabilities were missing or unusable; an empty list means they were
    // read and every character was sure.
    std::optional<std::vector<std::pair<int32_t, int32_t>>> want;  // start, length
  };
  const std::vector<Case> table = {
      {"姓名 张三", "99,99,100,45,97", {{{3, 1}}}},                  // code points, not bytes
      {"12345", "10,10,90,10,10", {{{0, 2}, {3, 2}}}},               // runs, each its own
      {"A B", "90,10,20", {{{2, 1}}}},                               // white space is never marked
      {"AB", "90,100", std::vector<std::pair<int32_t, int32_t>>{}},  // read, all sure
      {"AB", sure + "," + low, {{{1, 1}}}},  // the threshold itself counts as sure
      {"a\xFF", "0,0", {{{0, 2}}}},          // a replacement character is one
      // Malformed or not one per character: the block stays, without marks.
      {"AB", "90", std::nullopt},
      {"AB", "90,90,90", std::nullopt},
      {"AB", "90,101", std::nullopt},
      {"AB", "90,-1", std::nullopt},
      {"AB", "90,,90", std::nullopt},
      {"AB", "90,90,", std::nullopt},
      {"AB", ",90,90", std::nullopt},
      {"AB", "90, 90", std::nullopt},
      {"AB", "90,0.5", std::nullopt},
      {"AB", "90,0090", std::nullopt},
      {"AB", "", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.text + " / " + c.characters);
    const OcrResult r =
        parse_recogniser_output(c.text + "\t0.9\t1\t2\t3\t4\t" + c.characters + "\n");
    ASSERT_EQ(r.blocks.size(), 1u);
    EXPECT_EQ(r.blocks[0].height, 4);
    // This has to stop the test on a mismatch, since the spans are dereferenced below whenever
    // some are expected.
    ASSERT_EQ(r.blocks[0].uncertain.has_value(), c.want.has_value());
    if (!c.want) continue;
    std::vector<std::pair<int32_t, int32_t>> got;
    for (const CharSpan& span : *r.blocks[0].uncertain) got.emplace_back(span.start, span.length);
    EXPECT_EQ(got, *c.want);
  }
}

TEST(OcrOutput, OutputWithoutProbabilitiesOrWithTooManyHasNoMarks) {
  // Six fields, as printed before probabilities were: no marks, everything else as before.
  const OcrResult old = parse_recogniser_output("姓名 张三\t0.9\t1\t2\t3\t4\nquality\tblurred\n");
  ASSERT_EQ(old.blocks.size(), 1u);
  EXPECT_FALSE(old.blocks[0].uncertain.has_value());
  EXPECT_EQ(old.text, "姓名 张三");
  ASSERT_TRUE(old.quality.has_value());

  // A line longer than any document's is not read character by character; one at the limit is.
  for (size_t n : {ocr::kMaxLineCharacters, ocr::kMaxLineCharacters + 1}) {
    // The first value has no comma before it, so the list holds exactly n values for the n
    // characters of text. A missing mark can then only come from the length limit, not from a
    // count that differs.
    std::string characters = "1";
    for (size_t i = 1; i < n; ++i) characters += ",1";
    const OcrResult r =
        parse_recogniser_output(std::string(n, 'x') + "\t0.9\t1\t2\t3\t4\t" + characters + "\n");
    ASSERT_EQ(r.blocks.size(), 1u);
    ASSERT_EQ(r.blocks[0].uncertain.has_value(), n == ocr::kMaxLineCharacters) << n;
    if (r.blocks[0].uncertain) {
      // Every character is at 1 percent and none is white space, so nothing breaks the run and a
      // single span covers the whole line.
      ASSERT_EQ(r.blocks[0].uncertain->size(), 1u);
      EXPECT_EQ(r.blocks[0].uncertain->front().length, static_cast<int32_t>(n));
    }
  }
}

}  // namespace
