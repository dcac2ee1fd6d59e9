// Certificate type commands through zennickctl.
#include <algorithm>

#include "cert_fixture.hpp"

namespace certs_test {
namespace {

using TypeCommands = CertSession;

// Builds a field definition as a caller would send it. The id is the same for each definition and
// belongs to no stored field, so the commands treat the field as new. The default sort order of 99
// differs from the positions used in these tests, which shows that the position in the list counts
// and not the number sent.
json field_def(const std::string& name, const std::string& type, const json& options,
               bool encrypted, int sort_order = 99) {
  return {{"id", "client-id"},      {"fieldName", name},       {"fieldType", type},
          {"optionsJson", options}, {"sortOrder", sort_order}, {"isEncrypted", encrypted}};
}

// Keeps the order and the duplicates of the list, because the tests compare the sequence and not
// just the set of names.
std::vector<std::string> names(const json& types) {
  std::vector<std::string> out;
  for (const auto& t : types) out.push_back(t["name"]);
  return out;
}

TEST_F(TypeCommands, PresetsFirstThenUserTypesEachByName) {
  // The expected order is that of the UTF-8 bytes, not of pinyin or stroke count.
  EXPECT_EQ(names(types_),
            (std::vector<std::string>{"学历证书", "护照", "职业资格证", "身份证", "驾照"}));
  for (const auto& t : types_) {
    EXPECT_TRUE(t["isPreset"].get<bool>());
    // Starting at -1 lets the first field have position 0. The comparison is strict, so two fields
    // with the same position would fail.
    int last = -1;
    for (const auto& f : t["fields"]) {
      EXPECT_GT(f["sortOrder"].get<int>(), last);
      last = f["sortOrder"];
    }
  }
  // The names are created out of order and "a" twice, since names need not be unique. By bytes "Z"
  // sorts before "a", and 工作证 would fall between 学历证书 and 护照 if user types were mixed in with the
  // presets.
  for (const char* n : {"b", "Z", "a", "", "工作证", "a"}) {
    ok("create_cert_type", {{"name", n}, {"fields", json::array()}});
  }
  EXPECT_EQ(names(ok("list_cert_types")),
            (std::vector<std::string>{"学历证书", "护照", "职业资格证", "身份证", "驾照", "", "Z",
                                      "a", "a", "b", "工作证"}));
}

TEST_F(TypeCommands, CreateStoresNewIdsAndPositionsAsSortOrder) {
  // The sort orders sent are 7, 7 and -3: a duplicate and a negative number that would put the
  // last field first. The stored ones must be 0, 1 and 2, following the list.
  const json fields = json::array({field_def("编号", "text", nullptr, true, 7),
                                   field_def("级别", "select", "[\"一\",\"二\"]", false, 7),
                                   field_def("备注", "textarea", nullptr, false, -3)});
  const json t = ok("create_cert_type", {{"name", "会员卡"}, {"fields", fields}});
  EXPECT_EQ(t["icon"], "");
  EXPECT_FALSE(t["isPreset"].get<bool>());
  EXPECT_EQ(t["createdAt"], t["updatedAt"]);
  EXPECT_EQ(t["id"].get<std::string>().size(), 36u);
  ASSERT_EQ(t["fields"].size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const json& f = t["fields"][i];
    EXPECT_EQ(f["sortOrder"], i);
    EXPECT_NE(f["id"], "client-id");
    EXPECT_EQ(f["fieldName"], fields[i]["fieldName"]);
    EXPECT_EQ(f["isEncrypted"], fields[i]["isEncrypted"]);
  }
  EXPECT_TRUE(t["fields"][0]["optionsJson"].is_null());
  // The options travel as a string that contains JSON, and come back as the same text rather than
  // as a parsed list.
  EXPECT_EQ(t["fields"][1]["optionsJson"], "[\"一\",\"二\"]");
  // Two of the three fields have no options. They must be stored as SQL NULL, not as the text
  // "null", which IS NULL would not find.
  EXPECT_EQ(scalar("SELECT count(*) FROM cert_field WHERE options_json IS NULL AND type_id = '" +
                   t["id"].get<std::string>() + "'"),
            "2");
  // Looks the type up again by name, so what was stored has to match the answer of the creation in
  // full.
  EXPECT_EQ(type_named("会员卡"), t);
}

TEST_F(TypeCommands, EditingAnUnusedPresetKeepsItsFlagAndIcon) {
  const json passport = type_named("护照");
  // The request carries neither flag nor icon, so the values checked below can only come from the
  // stored type.
  const json t = ok("update_cert_type",
                    {{"id", passport["id"]},
                     {"name", "因私护照"},
                     {"fields", json::array({field_def("护照号", "text", nullptr, true)})}});
  EXPECT_TRUE(t["isPreset"].get<bool>());
  EXPECT_EQ(t["icon"], "passport");
  EXPECT_EQ(t["createdAt"], passport["createdAt"]);
  // The preset's other fields are dropped because they were not sent, which is allowed here as no
  // certificate holds a value for them.
  ASSERT_EQ(t["fields"].size(), 1u);
  // The preset already has a field called 护照号, but fields are matched by id and not by name: sent
  // under an unknown id, this one is new and gets a new id.
  EXPECT_NE(t["fields"][0]["id"], passport["fields"][1]["id"]);
  EXPECT_EQ(type_named("因私护照"), t);
}

// The listed field definitions as the editor sends them back: same ids, names, kinds and flags.
json as_sent(const json& fields) {
  json out = json::array();
  for (const auto& f : fields) out.push_back(f);
  return out;
}

// Finds a field by its exact name. If there is none, ADD_FAILURE marks the test as failed without
// stopping it, and the empty object lets the caller carry on.
json field_named(const json& type, const std::string& name) {
  for (const auto& f : type["fields"]) {
    if (f["fieldName"] == name) return f;
  }
  ADD_FAILURE() << "no field " << name;
  return json::object();
}

// Adds one certificate that fills exactly two fields of the ID card type, the name in clear and
// the number encrypted. Which fields of the type can be dropped, renamed or switched depends on
// these two values.
class TypeInUse : public CertSession {
 protected:
  void SetUp() override {
    CertSession::SetUp();
    idcard_ = type_named("身份证");
    cert_ = ok("create_cert",
               {{"typeId", idcard_["id"]},
                {"name", "我的身份证"},
                {"notes", ""},
                {"values",
                 json::array({value(field_id(idcard_, "姓名"), "张三", false),
                              value(field_id(idcard_, "身份证号"), "11010519491231002X", true)})}});
  }
  // For edits that must succeed, as it goes through ok(). Refused edits call error() directly. The
  // type is addressed by id, so changing its name does not matter here.
  json update(const std::string& name, const json& fields) {
    return ok("update_cert_type", {{"id", idcard_["id"]}, {"name", name}, {"fields", fields}});
  }
  // Reads one column of the value stored for a field. The type is looked up under the name it had
  // at set-up, so this works only while that name is in force, and the field must be given by its
  // current name. The query does not name a certificate and relies on the field having a single
  // value.
  std::string stored_value(const std::string& field_name, const char* column = "value_text") {
    return scalar(std::string("SELECT ") + column + " FROM cert_field_value WHERE field_id = '" +
                  field_id(type_named(idcard_["name"]), field_name) + "'");
  }
  json idcard_;
  json cert_;
};

TEST_F(TypeInUse, RenameReorderAddAndRetypeKeepTheValuesAttached) {
  json fields = as_sent(idcard_["fields"]);
  // Reversing the list moves the fields while each keeps its id, so ids and positions no longer
  // run in step.
  std::reverse(fields.begin(), fields.end());
  fields.push_back(field_def("签发日期", "date", nullptr, false));
  fields.push_back(field_def("证件状态", "select", "[\"有效\",\"挂失\"]", false));
  fields[0]["fieldName"] = "有效期限";  // the last preset field, renamed in place
  const json t = update("居民身份证", fields);

  ASSERT_EQ(t["fields"].size(), fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    // The position in the list sent becomes the sort order, for the moved fields as well as for
    // the two new ones at the end.
    EXPECT_EQ(t["fields"][i]["sortOrder"], i);
    EXPECT_EQ(t["fields"][i]["fieldName"], fields[i]["fieldName"]);
  }
  // Fields that existed keep their ids; new ones get ids of their own.
  for (size_t i = 0; i + 2 < fields.size(); ++i) EXPECT_EQ(t["fields"][i]["id"], fields[i]["id"]);
  // The id sent with a new field is only a placeholder and must not be stored.
  EXPECT_NE(t["fields"][fields.size() - 1]["id"], "client-id");
  EXPECT_EQ(t["fields"][fields.size() - 1]["optionsJson"], "[\"有效\",\"挂失\"]");
  EXPECT_EQ(t["fields"][fields.size() - 2]["fieldType"], "date");
  EXPECT_EQ(type_named("居民身份证"), t);

  const json listed_cert = listed(cert_["id"]);
  // The certificate itself was not edited, yet it shows the type's new name.
  EXPECT_EQ(listed_cert["typeName"], "居民身份证");
  // The values are found through the field ids of the edited type, which works because the renamed
  // and reordered fields kept theirs.
  EXPECT_EQ((*value_of(listed_cert, field_id(t, "姓名")))["valueText"], "张三");
  EXPECT_EQ((*value_of(listed_cert, field_id(t, "身份证号")))["valueText"], "11010519491231002X");
}

TEST_F(TypeInUse, ARenamedFieldIsStillRecognisedByItsAliases) {
  json fields = as_sent(idcard_["fields"]);
  for (auto& f : fields) {
    // Only the address field is changed; the others go back as they were listed.
    if (f["fieldName"] != "住址") continue;
    f["fieldName"] = "户籍地址";
    // Blank names, repeats and the field's own name are not kept.
    f["aliases"] = json::array({"住址", " ", "户籍地址", "住址", "地址"});
  }
  const json t = update("身份证", fields);
  // Of the five aliases sent, the blank one, the field's own new name and the second 住址 are
  // dropped. The remaining two keep the order in which they first appeared.
  EXPECT_EQ(field_named(t, "户籍地址")["aliases"], json::array({"住址", "地址"}));
  EXPECT_EQ(field_named(type_named("身份证"), "户籍地址")["aliases"],
            json::array({"住址", "地址"}));
  // A field without aliases reports an empty list, not null.
  EXPECT_EQ(field_named(t, "姓名")["aliases"], json::array());

  // The text still uses the label 住址, which no field bears as its name any more, so the second
  // match can only come about through the alias.
  const json matched = ok("ocr_match_fields",
                          {{"ocrText", "姓名 张三\n住址 北京市东城区"}, {"typeId", idcard_["id"]}});
  ASSERT_EQ(matched["matches"].size(), 2u);
  EXPECT_EQ(matched["matches"][1]["fieldId"], field_id(t, "户籍地址"));
  EXPECT_EQ(matched["matches"][1]["matchedText"], "北京市东城区");
  // Lines are counted from 0, so the second line of the text is 1.
  EXPECT_EQ(matched["matches"][1]["line"], 1);

  // Fields sent without aliases (as callers did before there were any) keep none.
  json plain = as_sent(t["fields"]);
  for (auto& f : plain) f.erase("aliases");
  EXPECT_EQ(field_named(update("身份证", plain), "户籍地址")["aliases"], json::array());
  // Anything but a list of texts is refused.
  plain[0]["aliases"] = json::array({1});
  // Only the mention of the offending member is checked, not the full wording.
  EXPECT_NE(
      error("update_cert_type", {{"id", idcard_["id"]}, {"name", "身份证"}, {"fields", plain}})
          .find("aliases"),
      std::string::npos);
}

TEST_F(TypeInUse, MatchingCarriesTheUnsureCharactersOfEachLineIntoTheValues) {
  // Runs of the lines' characters (code points) come back as runs of each value.
  const json matched =
      ok("ocr_match_fields",
         {{"ocrText", "姓名：张三丰\n住址 北京市东城区"},
          {"typeId", idcard_["id"]},
          {"uncertain", json::array({json{{"line", 0}, {"start", 4}, {"length", 1}},
                                     json{{"line", 1}, {"start", 0}, {"length", 2}}})}});
  ASSERT_EQ(matched["matches"].size(), 2u);
  // In the first line the label and the colon take characters 0 to 2 and the value starts at 3.
  // The unsure character at 4 is therefore the value's character 1. Counting UTF-8 bytes instead
  // would give other numbers.
  EXPECT_EQ(matched["matches"][0]["uncertain"], json::array({json{{"start", 1}, {"length", 1}}}));
  // The unsure run covers characters 0 and 1 of the second line, which are the label. None of it
  // falls within the value, so the list is empty.
  EXPECT_EQ(matched["matches"][1]["uncertain"], json::array());
  // Without them nothing is said.
  const json plain = ok("ocr_match_fields", {{"ocrText", "姓名 张三"}, {"typeId", idcard_["id"]}});
  // Null means that the caller gave no information on unsure characters, whereas the empty list
  // above means that there was some but none of it concerned this value.
  EXPECT_TRUE(plain["matches"][0]["uncertain"].is_null());
  // A run that is no run is refused with the argument's name.
  for (const json& bad :
       {json{{"line", 0}, {"start", -1}, {"length", 1}},
        json{{"line", 0}, {"start", 0}, {"length", 0}},
        json{{"line", -1}, {"start", 0}, {"length", 1}}, json{{"line", 0}, {"start", 0}}}) {
    // Adds the run under test to a failure message, since the four cases share the same check: a
    // negative start, a zero length, a negative line and a missing length.
    SCOPED_TRACE(bad.dump());
    EXPECT_NE(error("ocr_match_fields", {{"ocrText", "姓名 张三"},
                                         {"typeId", idcard_["id"]},
                                         {"uncertain", json::array({bad})}})
                  .find("uncertain"),
              std::string::npos);
  }
}

TEST_F(TypeInUse, DroppingAFieldWithValuesIsRefusedAndChangesNothing) {
  // Values of a deleted certificate still count: the record keeps its rows.
  ok("delete_cert", {{"id", cert_["id"]}});
  // Leaves out the name field, which has a value, and adds a new field. The request also renames
  // the type, so one refused edit covers a removal, an addition and a rename.
  json fields = json::array();
  for (const auto& f : idcard_["fields"]) {
    if (f["fieldName"] != "姓名") fields.push_back(f);
  }
  fields.push_back(field_def("新字段", "text", nullptr, false));
  EXPECT_EQ(error("update_cert_type",
                  {{"id", idcard_["id"]}, {"name", "居民身份证"}, {"fields", fields}}),
            "数据库错误: 字段“姓名”已有数据，不能删除");
  // types_ still holds the list from before the edit, so neither the new name nor the new field
  // may have been stored.
  EXPECT_EQ(ok("list_cert_types"), types_);
}

TEST_F(TypeInUse, DroppingFieldsWithoutValuesRemovesThem) {
  json fields = json::array();
  for (const auto& f : idcard_["fields"]) {
    // Keeps just the two fields that the certificate fills; the rest hold no values and may go.
    if (f["fieldName"] == "姓名" || f["fieldName"] == "身份证号") fields.push_back(f);
  }
  const json t = update("身份证", fields);
  ASSERT_EQ(t["fields"].size(), 2u);
  // Counts the rows in the table, since a dropped field has to be removed and not merely left out
  // of the answer.
  EXPECT_EQ(count("cert_field", "type_id = '" + idcard_["id"].get<std::string>() + "'"), 2);
  EXPECT_EQ(listed(cert_["id"])["fieldValues"].size(), 2u);
}

TEST_F(TypeInUse, DroppingAFieldWhoseValuesAreEmptyRemovesThemWithIt) {
  // The window saves every field of a certificate, filled or not: empty values are no data.
  const json filled =
      ok("create_cert", {{"typeId", idcard_["id"]},
                         {"name", "另一张"},
                         {"notes", ""},
                         {"values", json::array({value(field_id(idcard_, "住址"), "", false)})}});
  // The id is taken from the type as it was at set-up, because the field can no longer be looked
  // up by name once it is dropped.
  const std::string address = field_id(idcard_, "住址");
  json fields = json::array();
  for (const auto& f : as_sent(idcard_["fields"])) {
    if (f["fieldName"] != "住址") fields.push_back(f);
  }
  const json t = update("身份证", fields);
  EXPECT_EQ(t["fields"].size(), fields.size());
  // The value row refers to the field, so it has to go along with it. Left behind, it would block
  // the deletion through its foreign key.
  EXPECT_EQ(count("cert_field_value", "field_id = '" + address + "'"), 0);
  // The certificate loses its only value but remains listed, with an empty list of values.
  EXPECT_EQ(listed(filled["id"])["fieldValues"].size(), 0u);
}

TEST_F(TypeInUse, SwitchingEncryptionRecodesTheStoredValues) {
  json fields = as_sent(idcard_["fields"]);
  for (auto& f : fields) {
    // The two flags are swapped, so a single edit has to seal one stored value and open the other.
    if (f["fieldName"] == "姓名") f["isEncrypted"] = true;
    if (f["fieldName"] == "身份证号") f["isEncrypted"] = false;
  }
  const json t = update("身份证", fields);
  EXPECT_TRUE(field_named(t, "姓名")["isEncrypted"].get<bool>());
  EXPECT_FALSE(field_named(t, "身份证号")["isEncrypted"].get<bool>());

  // The text and its is_encrypted flag have to change together. Plain text still marked as
  // encrypted could not be opened, and cipher text marked as plain would be shown as it is.
  EXPECT_EQ(stored_value("身份证号"), "11010519491231002X");
  EXPECT_EQ(stored_value("身份证号", "is_encrypted"), "0");
  EXPECT_NE(stored_value("姓名"), "张三");
  EXPECT_EQ(stored_value("姓名", "is_encrypted"), "1");

  const json listed_cert = listed(cert_["id"]);
  // The pointer leads into listed_cert, which therefore has to be a named object that outlives it.
  // Called on a temporary, as elsewhere, value_of() is good only until the end of that expression.
  const json* name = value_of(listed_cert, field_id(t, "姓名"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ((*name)["valueText"], "张三");
  EXPECT_TRUE((*name)["isEncrypted"].get<bool>());

  // And back again.
  for (auto& f : fields) f["isEncrypted"] = f["fieldName"] == "身份证号";
  // The same definitions can be sent again because they carry the stored ids, which an edit leaves
  // unchanged.
  update("身份证", fields);
  EXPECT_EQ(stored_value("姓名"), "张三");
  EXPECT_NE(stored_value("身份证号"), "11010519491231002X");
  EXPECT_EQ((*value_of(listed(cert_["id"]), field_id(t, "身份证号")))["valueText"],
            "11010519491231002X");
}

TEST_F(TypeInUse, AValueSealedUnderAnotherAccountIsNotDecryptedAsPlainText) {
  // The number was stored under the pass-phrase key; under an account's key it cannot be read.
  sign_in_as("someone-else");
  // Besides lifting the encryption of the number, the edit renames another field and the type.
  // These changes would succeed on their own, so they show whether the refusal undoes the whole
  // edit.
  json fields = as_sent(idcard_["fields"]);
  for (auto& f : fields) {
    if (f["fieldName"] == "身份证号") f["isEncrypted"] = false;
    if (f["fieldName"] == "姓名") f["fieldName"] = "全名";
  }
  // Taken before the attempt, to compare with afterwards. Clearing the flag without decrypting
  // would have turned this cipher text into the field's plain value.
  const std::string sealed = stored_value("身份证号");
  EXPECT_EQ(error("update_cert_type", {{"id", idcard_["id"]}, {"name", "x"}, {"fields", fields}}),
            "加密错误: 字段“身份证号”的数据无法用当前账号的密钥解密，不能取消加密");
  sign_out();
  // Neither the new field name nor the type name "x" may remain after the refusal.
  EXPECT_EQ(ok("list_cert_types"), types_);
  EXPECT_EQ(stored_value("身份证号"), sealed);
}

TEST_F(TypeCommands, EditingAnUnknownIdStoresNothing) {
  const json before = ok("list_cert_types");
  // The new field refers to a type that does not exist, so its insertion breaks the foreign key.
  EXPECT_EQ(error("update_cert_type",
                  {{"id", "no-such-type"},
                   {"name", "x"},
                   {"fields", json::array({field_def("a", "text", nullptr, false)})}}),
            "数据库错误: FOREIGN KEY constraint failed");
  // Without fields there is nothing to insert and no key to break, so the same unknown id is
  // accepted. The answer repeats the id, but the list compared below shows that no type was
  // created.
  const json t =
      ok("update_cert_type", {{"id", "no-such-type"}, {"name", "x"}, {"fields", json::array()}});
  EXPECT_EQ(t["id"], "no-such-type");
  EXPECT_TRUE(t["fields"].empty());
  EXPECT_EQ(ok("list_cert_types"), before);
}

TEST_F(TypeCommands, DeletingAPresetOrAnUnknownIdSucceedsAndChangesNothing) {
  const json before = ok("list_cert_types");
  // Presets cannot be deleted. The command reports success nevertheless, so a caller has to look
  // at the list to see that the type is still there.
  ok("delete_cert_type", {{"id", type_named("驾照")["id"]}});
  ok("delete_cert_type", {{"id", "no-such-type"}});
  EXPECT_EQ(ok("list_cert_types"), before);
}

TEST_F(TypeCommands, DeletingAUserTypeRemovesItsCertificatesEverywhere) {
  const json t = ok("create_cert_type",
                    {{"name", "会员卡"},
                     {"fields", json::array({field_def("卡号", "text", nullptr, true),
                                             field_def("等级", "text", nullptr, false)})}});
  const std::string tid = t["id"];
  std::vector<std::string> cert_ids;
  for (const char* n : {"live", "deleted"}) {
    const json c =
        ok("create_cert", {{"typeId", tid},
                           {"name", n},
                           {"notes", ""},
                           {"values", json::array({value(t["fields"][0]["id"], "8888", true),
                                                   value(t["fields"][1]["id"], "金", false)})}});
    cert_ids.push_back(c["id"]);
  }
  // The second certificate is only marked as deleted and keeps its rows. Removing the type has to
  // find it too, or its rows would still refer to the type.
  ok("delete_cert", {{"id", cert_ids[1]}});
  // A certificate of another type, linked to the same résumé, must survive.
  const json idcard = type_named("身份证");
  // Created without values, so that the whole value table can be expected to be empty after the
  // type is gone.
  const json keep =
      ok("create_cert",
         {{"typeId", idcard["id"]}, {"name", "keep"}, {"notes", ""}, {"values", json::array()}});
  // The links below refer to a résumé, so its row has to exist before they are inserted.
  sql("INSERT INTO resume (id, title, created_at, updated_at) VALUES ('r1', 'CV', 'x', 'x')");
  for (size_t i = 0; i < cert_ids.size(); ++i) {
    const std::string n = std::to_string(i);
    // Gives each of the two certificates an image and a résumé link, rows that depend on the
    // certificate and must disappear with it.
    sql("INSERT INTO cert_image (id, instance_id, file_path) VALUES ('img" + n + "', '" +
        cert_ids[i] + "', '/tmp/" + n + ".png')");
    sql("INSERT INTO resume_cert_link (id, resume_id, cert_id) VALUES ('l" + n + "', 'r1', '" +
        cert_ids[i] + "')");
  }
  sql("INSERT INTO resume_cert_link (id, resume_id, cert_id) VALUES ('lk', 'r1', '" +
      keep["id"].get<std::string>() + "')");

  ok("delete_cert_type", {{"id", tid}});

  EXPECT_EQ(count("cert_type", "id = '" + tid + "'"), 0);
  EXPECT_EQ(count("cert_field", "type_id = '" + tid + "'"), 0);
  EXPECT_EQ(count("cert_instance", "type_id = '" + tid + "'"), 0);
  EXPECT_EQ(count("cert_field_value"), 0);
  EXPECT_EQ(count("cert_image"), 0);
  // Only the link of the surviving certificate is left. Each row is a list of columns, hence the
  // nested braces around a single id.
  EXPECT_EQ(rows("SELECT id FROM resume_cert_link"),
            (std::vector<std::vector<std::string>>{{"lk"}}));
  const json listed_now = ok("list_certs");
  ASSERT_EQ(listed_now.size(), 1u);
  EXPECT_EQ(listed_now[0]["id"], keep["id"]);
}

// A record may hold a value for a field of another type (nothing checks it). Deleting that other
// type then cannot remove its field definitions: the command fails and, running as one unit,
// must not have removed the type's certificates either.
TEST_F(TypeCommands, AFailedTypeDeletionLosesNothing) {
  const json t = ok(
      "create_cert_type",
      {{"name", "会员卡"}, {"fields", json::array({field_def("卡号", "text", nullptr, false)})}});
  const json own =
      ok("create_cert", {{"typeId", t["id"]},
                         {"name", "mine"},
                         {"notes", ""},
                         {"values", json::array({value(t["fields"][0]["id"], "1", false)})}});
  // An ID card record whose value belongs to a field of the other type. Deleting that type removes
  // its own certificates, but not this one, whose value goes on referring to the field.
  ok("create_cert", {{"typeId", type_named("身份证")["id"]},
                     {"name", "borrower"},
                     {"notes", ""},
                     {"values", json::array({value(t["fields"][0]["id"], "2", false)})}});
  EXPECT_EQ(error("delete_cert_type", {{"id", t["id"]}}),
            "数据库错误: FOREIGN KEY constraint failed");
  // The definitions are compared with their ids, so the type has to be the old one and not one
  // created anew.
  EXPECT_EQ(type_named("会员卡")["fields"], t["fields"]);
  const json still = listed(own["id"]);
  ASSERT_TRUE(still.is_object());
  // The type's own certificate is back along with its value, so the removal of dependent rows was
  // undone as well.
  EXPECT_EQ(still["fieldValues"][0]["valueText"], "1");
}

}  // namespace
}  // namespace certs_test
