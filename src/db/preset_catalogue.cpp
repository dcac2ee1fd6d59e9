/*
 * Holds the built-in certificate types in a table compiled into the program and uses it in two
 * ways. Seeding copies the table into cert_type and cert_field within one transaction, while the
 * encryption lookup answers from the compiled table alone and never reads the database. An edit to
 * the table therefore changes the lookup at once, but a database that already has a preset row
 * keeps what was seeded into it.
 */
#include "db/preset_catalogue.hpp"

#include <array>
#include <vector>

#include "db/row.hpp"
#include "db/transaction.hpp"
#include "util/ids.hpp"

namespace db::preset_catalogue {
namespace {

// Holds bare pointers, so whatever they point to must outlive the table; the string literals used
// below last as long as the program.
struct PresetField {
  const char* name;
  const char* type;
  const char* options;  // nullptr: SQL NULL
  bool encrypted;
};

// The icon is the key that preset_field_encrypted matches on; the display name plays no part in
// that lookup.
struct PresetType {
  const char* name;
  const char* icon;
  std::vector<PresetField> fields;
};

// JSON kept as text because options_json stores it exactly as written; the raw literal saves
// escaping the quotes.
constexpr const char* kEthnicGroups =
    R"(["汉族","回族","藏族","维吾尔族","苗族","彝族","壮族","布依族","朝鲜族","满族","侗族","瑶族","白族","土家族","哈尼族","哈萨克族","傣族","黎族","傈僳族","佤族","畲族","高山族","拉祜族","水族","东乡族","纳西族","景颇族","柯尔克孜族","土族","达斡尔族","仫佬族","羌族","布朗族","撒拉族","毛南族","仡佬族","锡伯族","阿昌族","普米族","塔吉克族","怒族","乌孜别克族","俄罗斯族","德昂族","保安族","裕固族","京族","塔塔尔族","独龙族","鄂伦春族","赫哲族","门巴族","珞巴族","基诺族","其他"])";

const std::vector<PresetType>& catalogue() {
  // Built on the first call and shared afterwards. The order of fields within a type matters,
  // since seeding turns it into sort_order.
  static const std::vector<PresetType> types = {
      {"身份证",
       "id-card",
       {{"姓名", "text", nullptr, false},
        {"性别", "select", R"(["男","女"])", false},
        {"民族", "select", kEthnicGroups, false},
        {"出生日期", "date", nullptr, false},
        {"住址", "textarea", nullptr, false},
        {"身份证号", "text", nullptr, true},
        {"签发机关", "text", nullptr, false},
        {"有效期", "text", nullptr, false}}},
      {"护照",
       "passport",
       {{"姓名", "text", nullptr, false},
        {"护照号", "text", nullptr, true},
        {"国籍", "text", nullptr, false},
        {"出生日期", "date", nullptr, false},
        {"签发地", "text", nullptr, false},
        {"有效期", "text", nullptr, false}}},
      {"驾照",
       "car",
       {{"姓名", "text", nullptr, false},
        {"驾照类型", "select", R"(["C1","C2","A1","A2","A3","B1","B2"])", false},
        {"驾照号", "text", nullptr, true},
        {"有效期", "text", nullptr, false},
        {"签发地", "text", nullptr, false}}},
      {"学历证书",
       "graduation-cap",
       {{"姓名", "text", nullptr, false},
        {"学校", "text", nullptr, false},
        {"专业", "text", nullptr, false},
        {"学历层次", "select", R"(["专科","本科","硕士","博士"])", false},
        {"毕业日期", "date", nullptr, false},
        {"证书编号", "text", nullptr, false}}},
      {"职业资格证",
       "award",
       {{"姓名", "text", nullptr, false},
        {"资格名称", "text", nullptr, false},
        {"等级", "select", R"(["初级","中级","高级","特级"])", false},
        {"证书编号", "text", nullptr, false},
        {"发证机构", "text", nullptr, false},
        {"有效期", "text", nullptr, false}}},
  };
  return types;
}

}  // namespace

// Callers must tell "not encrypted" from "not a preset field": icon "passport" gives true for 护照号,
// false for 姓名, and nullopt for a name the type does not list.
std::optional<bool> preset_field_encrypted(std::string_view icon, std::string_view field_name) {
  for (const PresetType& t : catalogue()) {
    if (icon != t.icon) continue;
    for (const PresetField& f : t.fields) {
      if (field_name == f.name) return f.encrypted;
    }
  }
  return std::nullopt;
}

Status<> seed_preset_types(Connection& conn) {
  // All five types with all their fields, or none: a crash part-way must not leave a partial
  // catalogue that the check below would then take as complete.
  auto tx = Transaction::begin(conn);
  if (!tx) return tx.error();
  auto count = conn.query("SELECT COUNT(*) FROM cert_type WHERE is_preset = 1");
  if (!count) return count.error();
  auto presets = read_one(count.value(), [](Row& r) { return r.int32(0); });
  if (!presets) return presets.error();
  // A single preset row is enough to skip seeding, so calling this on every start adds no
  // duplicates.
  if (presets.value() > 0) return Unit{};

  // Taken once, so all the types carry the same time; ?4 in the insert fills both created_at and
  // updated_at.
  const std::string stamp = util::now_stamp();
  for (const PresetType& type : catalogue()) {
    const std::string type_id = util::new_uuid();
    if (auto s = conn.execute(
            "INSERT INTO cert_type (id, name, icon, is_preset, created_at, updated_at) "
            "VALUES (?1, ?2, ?3, 1, ?4, ?4)",
            {type_id, type.name, type.icon, stamp});
        !s) {
      return s;
    }
    // Restarts for each type, so positions count within the type: the eight fields of 身份证 get 0 to
    // 7.
    int64_t order = 0;
    for (const PresetField& f : type.fields) {
      const std::string field_id = util::new_uuid();
      // The type's row goes in first because type_id refers to it. A field without options binds
      // SQL NULL rather than an empty string.
      if (auto s = conn.execute(
              "INSERT INTO cert_field (id, type_id, field_name, field_type, options_json, "
              "sort_order, is_encrypted) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
              {field_id, type_id, f.name, f.type,
               f.options ? Param(std::string_view(f.options)) : Param(nullptr), order,
               int64_t(f.encrypted ? 1 : 0)});
          !s) {
        return s;
      }
      ++order;
    }
  }
  // The commit can fail too, so its status is the result of the whole seeding.
  return tx.value().commit();
}

}  // namespace db::preset_catalogue
