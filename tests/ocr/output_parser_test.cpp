// Reading the recogniser's tab-separated output into an OcrResult.
#include "ocr/output_parser.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using ocr::parse_recogniser_output;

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

TEST(OcrOutput, FieldCountDecidesWhetherALineCounts) {
  const OcrResult r = parse_recogniser_output(
      "five\t1\t2\t3\t4\n"
      "seven\t0.5\t1\t2\t3\t4\textra\n"
      "\n"
      "no tabs at all\n");
  ASSERT_EQ(r.blocks.size(), 1u);
  EXPECT_EQ(r.blocks[0].text, "seven");
  EXPECT_EQ(r.blocks[0].height, 4);
}

TEST(OcrOutput, QualityLineGivesTheReasonAndNoBlock) {
  for (const char* reason : {"blurred", "too_dark", "too_small", "no_document"}) {
    const OcrResult r =
        parse_recogniser_output(std::string("A\t0.9\t1\t2\t3\t4\nquality\t") + reason + "\n");
    ASSERT_TRUE(r.quality.has_value()) << reason;
    EXPECT_FALSE(r.quality->ok);
    EXPECT_EQ(r.quality->reason, reason);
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
  EXPECT_EQ(parse_recogniser_output("quality\t0.9\t1\t2\t3\t4\n").text, "quality");
}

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
  const Case cases[] = {{"abc", 0.0},  {"1.0", 1.0},    {"0.5", 0.5},   {"", 0.0},
                        {"1e-1", 0.1}, {"+0.25", 0.25}, {"-0.5", -0.5}, {"nan", 0.0},
                        {"inf", 0.0},  {"0.5x", 0.0},   {".5", 0.5},    {"1e999", 0.0}};
  for (const Case& c : cases) {
    const OcrResult r = parse_recogniser_output(std::string("t\t") + c.field + "\t0\t0\t0\t0");
    ASSERT_EQ(r.blocks.size(), 1u) << c.field;
    EXPECT_DOUBLE_EQ(r.blocks[0].confidence, c.expected) << c.field;
  }
}

TEST(OcrOutput, MeanOfHugeConfidencesStaysFinite) {
  const OcrResult r = parse_recogniser_output("a\t1e308\t0\t0\t0\t0\nb\t1e308\t0\t0\t0\t0");
  ASSERT_EQ(r.blocks.size(), 2u);
  EXPECT_DOUBLE_EQ(r.confidence, 1e308);
}

TEST(OcrOutput, SingleEmptyLineMeansNothingRecognised) {
  const OcrResult r = parse_recogniser_output("\n");
  EXPECT_EQ(r.text, "");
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
  EXPECT_EQ(r.text, "A\n\nB");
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
  const OcrResult r = parse_recogniser_output(
      "a\xFF"
      "b\xE4\xB8\t1\t0\t0\t0\t0\n\xC0\xAF\t1\t0\t0\t0\t0\n");
  ASSERT_EQ(r.blocks.size(), 2u);
  EXPECT_EQ(r.blocks[0].text,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(r.blocks[1].text, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
