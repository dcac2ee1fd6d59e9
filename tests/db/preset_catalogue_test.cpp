// The preset catalogue written on first start, exactly and only once.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/startup.hpp"
#include "db/row.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing_support::TempDir;

// Starts the application on temporary data folders and compares the preset types and fields in the
// database with a literal table. One helper joins types to their fields into flat rows, so a
// single vector comparison covers names, icons, field kinds, options, order and encryption flags.
// The later tests start twice on the same folder and alter the tables in between, to show what
// decides whether presets are written again. The first context and its lock must be gone before
// the second start, hence the inner blocks.
struct FieldRow {
  std::string type_name, icon, field_name, field_type;
  std::optional<std::string> options;
  int64_t sort_order;
  bool encrypted;
  bool operator==(const FieldRow&) const = default;
};

// Takes its own lock and gives it back on return, so callers run it before locking the database
// themselves. Types come back in rowid order, their fields by sort_order. The inner join drops a
// preset without fields, and user types are filtered out by is_preset.
std::vector<FieldRow> catalogue_rows(db::Database& database) {
  auto guard = database.lock();
  auto stmt = guard->prepare(
      "SELECT t.name, t.icon, f.field_name, f.field_type, f.options_json, f.sort_order, "
      "f.is_encrypted FROM cert_type t JOIN cert_field f ON f.type_id = t.id "
      "WHERE t.is_preset = 1 ORDER BY t.rowid, f.sort_order");
  std::vector<FieldRow> rows;
  while (stmt.value().step().value()) {
    // The row reads from the statement's current position, so its columns are copied into the
    // vector before the next step.
    db::Row s(stmt.value());
    rows.push_back(
        {s.text(0), s.text(1), s.text(2), s.text(3), s.text_or_null(4), s.int32(5), s.boolean(6)});
  }
  return rows;
}

// Compared as raw text, not as parsed JSON, so spacing or a different order of entries in the
// stored options would fail the test.
const char* kEthnic =
    R"(["汉族","回族","藏族","维吾尔族","苗族","彝族","壮族","布依族","朝鲜族","满族","侗族","瑶族","白族","土家族","哈尼族","哈萨克族","傣族","黎族","傈僳族","佤族","畲族","高山族","拉祜族","水族","东乡族","纳西族","景颇族","柯尔克孜族","土族","达斡尔族","仫佬族","羌族","布朗族","撒拉族","毛南族","仡佬族","锡伯族","阿昌族","普米族","塔吉克族","怒族","乌孜别克族","俄罗斯族","德昂族","保安族","裕固族","京族","塔塔尔族","独龙族","鄂伦春族","赫哲族","门巴族","珞巴族","基诺族","其他"])";

TEST(PresetCatalogue, FreshDatabaseHoldsExactlyTheCatalogue) {
  TempDir tmp;
  auto ctx = app::start_up({tmp.path(), {}, {}, {}});
  ASSERT_TRUE(ctx.ok());
  // Stands for options_json being NULL, which differs from an empty text or an empty JSON list.
  const std::nullopt_t N = std::nullopt;
  const std::vector<FieldRow> expected = {
      {"身份证", "id-card", "姓名", "text", N, 0, false},
      {"身份证", "id-card", "性别", "select", R"(["男","女"])", 1, false},
      {"身份证", "id-card", "民族", "select", kEthnic, 2, false},
      {"身份证", "id-card", "出生日期", "date", N, 3, false},
      {"身份证", "id-card", "住址", "textarea", N, 4, false},
      {"身份证", "id-card", "身份证号", "text", N, 5, true},
      {"身份证", "id-card", "签发机关", "text", N, 6, false},
      {"身份证", "id-card", "有效期", "text", N, 7, false},
      {"护照", "passport", "姓名", "text", N, 0, false},
      {"护照", "passport", "护照号", "text", N, 1, true},
      {"护照", "passport", "国籍", "text", N, 2, false},
      {"护照", "passport", "出生日期", "date", N, 3, false},
      {"护照", "passport", "签发地", "text", N, 4, false},
      {"护照", "passport", "有效期", "text", N, 5, false},
      {"驾照", "car", "姓名", "text", N, 0, false},
      {"驾照", "car", "驾照类型", "select", R"(["C1","C2","A1","A2","A3","B1","B2"])", 1, false},
      {"驾照", "car", "驾照号", "text", N, 2, true},
      {"驾照", "car", "有效期", "text", N, 3, false},
      {"驾照", "car", "签发地", "text", N, 4, false},
      {"学历证书", "graduation-cap", "姓名", "text", N, 0, false},
      {"学历证书", "graduation-cap", "学校", "text", N, 1, false},
      {"学历证书", "graduation-cap", "专业", "text", N, 2, false},
      {"学历证书", "graduation-cap", "学历层次", "select", R"(["专科","本科","硕士","博士"])", 3,
       false},
      {"学历证书", "graduation-cap", "毕业日期", "date", N, 4, false},
      {"学历证书", "graduation-cap", "证书编号", "text", N, 5, false},
      {"职业资格证", "award", "姓名", "text", N, 0, false},
      {"职业资格证", "award", "资格名称", "text", N, 1, false},
      {"职业资格证", "award", "等级", "select", R"(["初级","中级","高级","特级"])", 2, false},
      {"职业资格证", "award", "证书编号", "text", N, 3, false},
      {"职业资格证", "award", "发证机构", "text", N, 4, false},
      {"职业资格证", "award", "有效期", "text", N, 5, false},
  };
  EXPECT_EQ(catalogue_rows(*ctx.value().database), expected);

  std::string ethnic(kEthnic);
  // The size is in UTF-8 bytes: 156 characters of 3 bytes make 468, and 110 quotes, 54 commas and
  // 2 brackets bring it to 634. It guards the literal above against an accidental edit.
  EXPECT_EQ(ethnic.size(), 634u);
  auto parsed = nlohmann::json::parse(ethnic);
  // The 55 entries include the closing 其他.
  EXPECT_EQ(parsed.size(), 55u);
  EXPECT_EQ(parsed.back(), "其他");

  auto guard = ctx.value().database->lock();
  // One distinct value per column means the whole catalogue shares one timestamp, and the sum
  // counts the rows whose two stamps agree, which must be all 5 types. The shortest id has 36
  // characters, the length of a hyphenated UUID.
  auto stamps = guard->prepare(
      "SELECT COUNT(DISTINCT created_at), COUNT(DISTINCT updated_at), "
      "SUM(created_at = updated_at), MIN(length(id)) FROM cert_type");
  ASSERT_TRUE(stamps.value().step().value());
  EXPECT_EQ(db::Row(stamps.value()).int32(0), 1);
  EXPECT_EQ(db::Row(stamps.value()).int32(1), 1);
  EXPECT_EQ(db::Row(stamps.value()).int32(2), 5);
  EXPECT_EQ(db::Row(stamps.value()).int32(3), 36);
}

TEST(PresetCatalogue, UserTypesAloneGetTheCatalogueAndStayUntouched) {
  TempDir tmp;
  {
    auto ctx = app::start_up({tmp.path(), {}, {}, {}});
    ASSERT_TRUE(ctx.ok());
    auto guard = ctx.value().database->lock();
    // The inserted row leaves is_preset to its default. Its stamps 'x' and 'y' are no real times,
    // so a start that rewrote the row would show.
    ASSERT_TRUE(guard->exec_batch(
        "DELETE FROM cert_type;"
        "INSERT INTO cert_type (id, name, created_at, updated_at) VALUES ('mine', '会员卡', 'x', "
        "'y');"));
  }
  auto ctx = app::start_up({tmp.path(), {}, {}, {}});
  ASSERT_TRUE(ctx.ok());
  // The five types have 8 + 6 + 5 + 6 + 6 = 31 fields. The table was not empty at the second
  // start, so it is the lack of presets that brings the catalogue back.
  EXPECT_EQ(catalogue_rows(*ctx.value().database).size(), 31u);
  auto guard = ctx.value().database->lock();
  auto mine = guard->prepare(
      "SELECT name, created_at, updated_at, is_preset FROM cert_type "
      "WHERE id = 'mine'");
  ASSERT_TRUE(mine.value().step().value());
  EXPECT_EQ(db::Row(mine.value()).text(0), "会员卡");
  EXPECT_EQ(db::Row(mine.value()).text(1), "x");
  EXPECT_EQ(db::Row(mine.value()).text(2), "y");
  EXPECT_FALSE(db::Row(mine.value()).boolean(3));
}

TEST(PresetCatalogue, EditedPresetsAreNotSeededAgain) {
  TempDir tmp;
  {
    auto ctx = app::start_up({tmp.path(), {}, {}, {}});
    ASSERT_TRUE(ctx.ok());
    auto guard = ctx.value().database->lock();
    // Leaves one preset out of five, under a name the catalogue does not have. A check by name or
    // by number of presets would seed again here; one remaining preset row is enough to prevent
    // it.
    ASSERT_TRUE(
        guard->exec_batch("UPDATE cert_type SET name = '改名' WHERE name = '护照';"
                          "DELETE FROM cert_type WHERE is_preset = 1 AND name <> '改名';"));
  }
  auto ctx = app::start_up({tmp.path(), {}, {}, {}});
  ASSERT_TRUE(ctx.ok());
  auto guard = ctx.value().database->lock();
  // With a single row left, MIN(name) is that row's name, so one query checks both the count and
  // the survivor.
  auto count = guard->prepare("SELECT COUNT(*), MIN(name) FROM cert_type");
  ASSERT_TRUE(count.value().step().value());
  EXPECT_EQ(db::Row(count.value()).int32(0), 1);
  EXPECT_EQ(db::Row(count.value()).text(1), "改名");
}

}  // namespace
