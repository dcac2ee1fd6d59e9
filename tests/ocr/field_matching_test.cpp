// Matching recognised lines to the fields of a certificate type.
#include "ocr/field_matching.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<CertFieldDef> fields(const std::vector<const char*>& names) {
  std::vector<CertFieldDef> out;
  int32_t order = 0;
  for (const char* n : names) {
    out.push_back(
        CertFieldDef{"id-" + std::string(n), n, "text", std::nullopt, order++, false, {}});
  }
  return out;
}

struct Expect {
  std::string field;  // field name, empty for none
  std::string value;
};

void expect_matches(const FieldMatchResult& r, const std::vector<Expect>& expected,
                    const std::vector<std::string>& unmatched) {
  ASSERT_EQ(r.matches.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(r.matches[i].field_name, expected[i].field) << i;
    EXPECT_EQ(r.matches[i].field_id, "id-" + expected[i].field) << i;
    EXPECT_EQ(r.matches[i].matched_text, expected[i].value) << i;
    EXPECT_DOUBLE_EQ(r.matches[i].confidence, 0.8);
  }
  EXPECT_EQ(r.unmatched_text, unmatched);
}

TEST(FieldMatching, SeparatorsAfterTheNameAreDropped) {
  const auto f = fields({"姓名"});
  for (const char* line : {"姓名：A", "姓名: A", "姓名 A", "姓名 : ： A", "  姓名\u3000\u00A0A\t",
                           "姓名：：A", "\u2003姓名\u205FA\u202F"}) {
    SCOPED_TRACE(line);
    expect_matches(ocr::match_fields(f, line), {{"姓名", "A"}}, {});
  }
}

TEST(FieldMatching, LinesWithoutValueOrFieldGoToUnmatchedTrimmed) {
  const auto f = fields({"姓名", "性别"});
  expect_matches(ocr::match_fields(f, "姓名\n 中华人民共和国 \n性别 男\n姓名：\n"),
                 {{"性别", "男"}}, {"姓名", "中华人民共和国", "姓名："});
}

TEST(FieldMatching, BlankLinesAndEmptyTextProduceNothing) {
  const auto f = fields({"姓名"});
  expect_matches(ocr::match_fields(f, ""), {}, {});
  expect_matches(ocr::match_fields(f, " \t \n\n\u3000\u2028\n\r\n"), {}, {});
}

TEST(FieldMatching, TypeWithoutFieldsReturnsEveryLineUnmatched) {
  expect_matches(ocr::match_fields({}, " a \nb\n\n c"), {}, {"a", "b", "c"});
}

TEST(FieldMatching, FirstFieldInOrderWinsHoweverShort) {
  expect_matches(ocr::match_fields(fields({"护照", "护照号"}), "护照号 E123"),
                 {{"护照", "号 E123"}}, {});
  // A field whose rest is empty passes the line on to the next field.
  expect_matches(ocr::match_fields(fields({"号", "护照"}), "护照号"), {{"护照", "号"}}, {});
}

TEST(FieldMatching, NameCountsFromItsFirstOccurrence) {
  expect_matches(ocr::match_fields(fields({"姓名"}), "姓名 姓名：A"), {{"姓名", "姓名：A"}}, {});
  expect_matches(ocr::match_fields(fields({"姓名"}), "公民姓名 A B "), {{"姓名", "A B"}}, {});
}

TEST(FieldMatching, MatchingIsCaseSensitive) {
  expect_matches(ocr::match_fields(fields({"Name"}), "name: A"), {}, {"name: A"});
}

TEST(FieldMatching, EmptyNameMatchesEveryLineThatReachesIt) {
  expect_matches(ocr::match_fields(fields({"姓名", ""}), "：: A\n姓名 B\n:"),
                 {{"", "A"}, {"姓名", "B"}}, {":"});
}

TEST(FieldMatching, CarriageReturnsBeforeLineFeedsAreIgnoredAndRepeatsKept) {
  expect_matches(ocr::match_fields(fields({"姓名"}), "姓名 A\r\n姓名 B\r\n"),
                 {{"姓名", "A"}, {"姓名", "B"}}, {});
}

TEST(FieldMatching, ValueRunsToTheEndOfTheLine) {
  expect_matches(ocr::match_fields(fields({"性别", "民族"}), "性别 男 民族 汉"),
                 {{"性别", "男 民族 汉"}}, {});
}

TEST(FieldMatching, AliasesMatchWhereTheNameDoesNot) {
  // 户籍地址 was called 住址 before it was renamed; 签发机关 has a blank alias.
  auto f = fields({"户籍地址", "签发机关"});
  f[0].aliases = {"住址", "地址"};
  f[1].aliases = {"", " "};
  struct Case {
    const char* line;
    std::vector<Expect> matches;
  };
  const std::vector<Case> table = {
      {"户籍地址：北京市", {{"户籍地址", "北京市"}}},  // its own name
      {"住址 北京市东城区", {{"户籍地址", "北京市东城区"}}},
      {"地址：上海市", {{"户籍地址", "上海市"}}},  // a later alias
      {"住址", {}},                                // nothing after the alias
      {"签发机关 某某分局", {{"签发机关", "某某分局"}}},
      {"某某分局", {}},  // blank aliases match nothing
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.line);
    const auto r = ocr::match_fields(f, c.line);
    const std::vector<std::string> unmatched =
        c.matches.empty() ? std::vector<std::string>{c.line} : std::vector<std::string>{};
    expect_matches(r, c.matches, unmatched);
  }
}

TEST(FieldMatching, AnEarlierFieldsAliasWinsOverALaterFieldsName) {
  auto f = fields({"姓名", "曾用名"});
  f[0].aliases = {"名"};
  expect_matches(ocr::match_fields(f, "曾用名 李四"), {{"姓名", "李四"}}, {});
}

// What the two sides of an identity card and a passport's data page print, matched against the
// preset fields: the printed labels differ from the field names, and a shorter name must not eat
// the start of a longer label (有效期 in 有效期限).
TEST(FieldMatching, PrintedLabelsOfRealDocumentsFillTheirFields) {
  struct Case {
    std::vector<const char*> fields;
    const char* text;
    std::vector<Expect> matches;
    std::vector<std::string> unmatched;
  };
  const std::vector<Case> table = {
      {{"姓名", "出生日期", "住址", "身份证号"},
       "姓名 张三\n出生 1990年3月7日\n住址 北京市东城区\n公民身份号码 110101199003071234",
       {{"姓名", "张三"},
        {"出生日期", "1990年3月7日"},
        {"住址", "北京市东城区"},
        {"身份证号", "110101199003071234"}},
       {}},
      {{"身份证号", "签发机关", "有效期"},
       "中华人民共和国\n居民身份证\n签发机关 北京市公安局东城分局\n有效期限 2015.03.01-2035.03.01",
       {{"签发机关", "北京市公安局东城分局"}, {"有效期", "2015.03.01-2035.03.01"}},
       {"中华人民共和国", "居民身份证"}},
      // 出生 leads 出生地点 too: without a digit after it, it names no date.
      {{"护照号", "出生日期", "签发地"},
       "护照号码 E12345678\n出生地点 北京\n签发地点 上海\n出生日期 1990-03-07",
       {{"护照号", "E12345678"}, {"签发地", "上海"}, {"出生日期", "1990-03-07"}},
       {"出生地点 北京"}},
      {{"有效期"},
       "有效期至 2030-01-01\n有效期 长期",
       {{"有效期", "2030-01-01"}, {"有效期", "长期"}},
       {}},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.text);
    expect_matches(ocr::match_fields(fields(c.fields), c.text), c.matches, c.unmatched);
  }
}

TEST(FieldMatching, TheLongestLabelOfAFieldWins) {
  auto f = fields({"有效期"});
  f[0].aliases = {"效期"};
  expect_matches(ocr::match_fields(f, "有效期限：长期"), {{"有效期", "长期"}}, {});
  // An alias longer than the name is preferred over it as well.
  f = fields({"到期"});
  f[0].aliases = {"到期日期"};
  expect_matches(ocr::match_fields(f, "到期日期 2030-01-01"), {{"到期", "2030-01-01"}}, {});
}

TEST(FieldMatching, EachMatchNamesTheLineItWasReadFrom) {
  const auto r =
      ocr::match_fields(fields({"姓名", "性别"}), "居民身份证\r\n姓名 张三\n\n  \n性别 男\n姓名：");
  ASSERT_EQ(r.matches.size(), 2u);
  EXPECT_EQ(r.matches[0].line, 1);
  EXPECT_EQ(r.matches[1].line, 4);
}

}  // namespace

namespace {

// The recogniser's unsure characters, given per line of the text, reach each match as runs of
// its value: after the name, the separators and the white space the matching trims.
TEST(FieldMatching, UncertainCharactersAreCountedInTheValue) {
  using Spans = std::vector<std::pair<int32_t, int32_t>>;  // start, length
  struct Case {
    const char* text;
    std::vector<LineSpan> uncertain;
    Spans want;  // of the one match
  };
  const std::vector<Case> table = {
      // 姓0 名1 ：2 张3 三4 丰5
      {"姓名：张三丰", {{0, 3, 2}}, {{0, 2}}},
      {"姓名：张三丰", {{0, 5, 1}}, {{2, 1}}},
      {"姓名：张三丰", {{0, 0, 2}}, {}},                           // in the name only
      {"姓名：张三丰", {{0, 2, 1}}, {}},                           // the separator
      {"姓名：张三丰", {{0, 1, 3}}, {{0, 1}}},                     // from the name into the value
      {"姓名：张三丰", {{0, 5, 10}}, {{2, 1}}},                    // past the line's end
      {"姓名：张三丰", {{0, 60, 2}}, {}},                          // beyond the line
      {"姓名：张三丰", {{1, 3, 2}}, {}},                           // another line's
      {"姓名：张三丰", {{0, 4, 1}, {0, 3, 1}}, {{0, 2}}},          // touching, out of order
      {"姓名：张三丰", {{0, 3, 2}, {0, 4, 2}}, {{0, 3}}},          // overlapping
      {"姓名：张三丰", {{0, 3, 1}, {0, 5, 1}}, {{0, 1}, {2, 1}}},  // apart
      // Leading white space of the line and between name and value: ␣0 ␣1 姓2 名3 ␣4 A5 16 B7
      {"  姓名 A1B", {{0, 6, 1}}, {{1, 1}}},
      // Full-width space and colon: 　0 姓1 名2 ：3 　4 李5 四6
      {"\u3000姓名：\u3000李四", {{0, 6, 1}}, {{1, 1}}},
      {"\u3000姓名：\u3000李四", {{0, 4, 1}}, {}},
      // The value on the second line; the first line's runs stay there.
      {"中华人民共和国\n姓名 王五", {{0, 5, 2}, {1, 3, 1}}, {{0, 1}}},
      // A name of Latin letters and digits: one code point each, as the CJK ones.
      {"姓名 Li 3", {{0, 3, 4}}, {{0, 4}}},
  };
  const auto f = fields({"姓名"});
  for (const Case& c : table) {
    SCOPED_TRACE(c.text);
    const FieldMatchResult r = ocr::match_fields(f, c.text, c.uncertain);
    ASSERT_EQ(r.matches.size(), 1u);
    ASSERT_TRUE(r.matches[0].uncertain.has_value());
    Spans got;
    for (const CharSpan& s : *r.matches[0].uncertain) got.emplace_back(s.start, s.length);
    EXPECT_EQ(got, c.want);
  }
}

TEST(FieldMatching, WithoutUncertainCharactersNothingIsSaid) {
  const auto f = fields({"姓名"});
  EXPECT_FALSE(ocr::match_fields(f, "姓名 张三").matches[0].uncertain.has_value());
  const auto none = ocr::match_fields(f, "姓名 张三", std::vector<LineSpan>{});
  ASSERT_TRUE(none.matches[0].uncertain.has_value());
  EXPECT_TRUE(none.matches[0].uncertain->empty());
}

}  // namespace
