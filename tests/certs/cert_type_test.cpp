// Certificate type commands through zennickctl.
#include "cert_fixture.hpp"

namespace certs_test {
namespace {

using TypeCommands = CertSession;

json field_def(const std::string& name, const std::string& type, const json& options,
               bool encrypted, int sort_order = 99) {
  return {{"id", "client-id"},      {"fieldName", name},       {"fieldType", type},
          {"optionsJson", options}, {"sortOrder", sort_order}, {"isEncrypted", encrypted}};
}

std::vector<std::string> names(const json& types) {
  std::vector<std::string> out;
  for (const auto& t : types) out.push_back(t["name"]);
  return out;
}

TEST_F(TypeCommands, PresetsFirstThenUserTypesEachByName) {
  EXPECT_EQ(names(types_),
            (std::vector<std::string>{"学历证书", "护照", "职业资格证", "身份证", "驾照"}));
  for (const auto& t : types_) {
    EXPECT_TRUE(t["isPreset"].get<bool>());
    int last = -1;
    for (const auto& f : t["fields"]) {
      EXPECT_GT(f["sortOrder"].get<int>(), last);
      last = f["sortOrder"];
    }
  }
  for (const char* n : {"b", "Z", "a", "", "工作证", "a"}) {
    ok("create_cert_type", {{"name", n}, {"fields", json::array()}});
  }
  EXPECT_EQ(names(ok("list_cert_types")),
            (std::vector<std::string>{"学历证书", "护照", "职业资格证", "身份证", "驾照", "", "Z",
                                      "a", "a", "b", "工作证"}));
}

TEST_F(TypeCommands, CreateStoresNewIdsAndPositionsAsSortOrder) {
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
  EXPECT_EQ(t["fields"][1]["optionsJson"], "[\"一\",\"二\"]");
  EXPECT_EQ(scalar("SELECT count(*) FROM cert_field WHERE options_json IS NULL AND type_id = '" +
                   t["id"].get<std::string>() + "'"),
            "2");
  EXPECT_EQ(type_named("会员卡"), t);
}

TEST_F(TypeCommands, EditingAnUnusedPresetKeepsItsFlagAndIcon) {
  const json passport = type_named("护照");
  const json t = ok("update_cert_type",
                    {{"id", passport["id"]},
                     {"name", "因私护照"},
                     {"fields", json::array({field_def("护照号", "text", nullptr, true)})}});
  EXPECT_TRUE(t["isPreset"].get<bool>());
  EXPECT_EQ(t["icon"], "passport");
  EXPECT_EQ(t["createdAt"], passport["createdAt"]);
  ASSERT_EQ(t["fields"].size(), 1u);
  EXPECT_NE(t["fields"][0]["id"], passport["fields"][1]["id"]);
  EXPECT_EQ(type_named("因私护照"), t);
}

TEST_F(TypeCommands, EditingATypeInUseFailsOnTheForeignKeyButKeepsTheNewName) {
  const json idcard = type_named("身份证");
  ok("create_cert", {{"typeId", idcard["id"]},
                     {"name", "我的身份证"},
                     {"notes", ""},
                     {"values", json::array({value(field_id(idcard, "姓名"), "张三", false)})}});
  EXPECT_EQ(error("update_cert_type",
                  {{"id", idcard["id"]}, {"name", "居民身份证"}, {"fields", json::array()}}),
            "数据库错误: FOREIGN KEY constraint failed");
  const json after = type_named("居民身份证");
  EXPECT_EQ(after["fields"], idcard["fields"]);
}

TEST_F(TypeCommands, EditingAnUnknownIdStoresNothing) {
  const json before = ok("list_cert_types");
  EXPECT_EQ(error("update_cert_type",
                  {{"id", "no-such-type"},
                   {"name", "x"},
                   {"fields", json::array({field_def("a", "text", nullptr, false)})}}),
            "数据库错误: FOREIGN KEY constraint failed");
  const json t =
      ok("update_cert_type", {{"id", "no-such-type"}, {"name", "x"}, {"fields", json::array()}});
  EXPECT_EQ(t["id"], "no-such-type");
  EXPECT_TRUE(t["fields"].empty());
  EXPECT_EQ(ok("list_cert_types"), before);
}

TEST_F(TypeCommands, DeletingAPresetOrAnUnknownIdSucceedsAndChangesNothing) {
  const json before = ok("list_cert_types");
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
  ok("delete_cert", {{"id", cert_ids[1]}});
  // A certificate of another type, linked to the same résumé, must survive.
  const json idcard = type_named("身份证");
  const json keep =
      ok("create_cert",
         {{"typeId", idcard["id"]}, {"name", "keep"}, {"notes", ""}, {"values", json::array()}});
  sql("INSERT INTO resume (id, title, created_at, updated_at) VALUES ('r1', 'CV', 'x', 'x')");
  for (size_t i = 0; i < cert_ids.size(); ++i) {
    const std::string n = std::to_string(i);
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
  ok("create_cert", {{"typeId", type_named("身份证")["id"]},
                     {"name", "borrower"},
                     {"notes", ""},
                     {"values", json::array({value(t["fields"][0]["id"], "2", false)})}});
  EXPECT_EQ(error("delete_cert_type", {{"id", t["id"]}}),
            "数据库错误: FOREIGN KEY constraint failed");
  EXPECT_EQ(type_named("会员卡")["fields"], t["fields"]);
  const json still = listed(own["id"]);
  ASSERT_TRUE(still.is_object());
  EXPECT_EQ(still["fieldValues"][0]["valueText"], "1");
}

}  // namespace
}  // namespace certs_test
