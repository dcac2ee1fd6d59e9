// Certificate record commands through zennickctl: storage form, listing, editing, deleting and
// the data key switching underneath.
#include <fstream>
#include <iterator>

#include "cert_fixture.hpp"
#include "util/base64.hpp"

namespace certs_test {
namespace {

// Drives the create, edit, list and delete commands for records and checks their answers against
// later listings and against the rows in SQLite. ok() and error() run the commands, while
// scalar(), rows(), count() and sql() go straight to the tables, so the sealed form of a value can
// be set beside its plain form. The fixture looks up the ID card type and two of its fields first,
// and most tests build on records made by create_idcard(). Signing in or out changes the key
// between calls, so in the tests on keys the order of sign-in, write and read decides what is
// legible.
constexpr const char* kIdNumber = "11010519491231002X";

// Holds the ID card type and the ids of one plain field and one encrypted field, so a single
// record exercises both storage forms. The base SetUp() must run first, because the lookups by
// name need the session it starts.
class Records : public CertSession {
 protected:
  void SetUp() override {
    CertSession::SetUp();
    idcard_ = type_named("身份证");
    name_field_ = field_id(idcard_, "姓名");
    number_field_ = field_id(idcard_, "身份证号");
  }
  // Sends the holder's name unflagged and the number flagged as encrypted, in that order, and
  // returns the command's answer. The holder also goes into the record's name, so records made for
  // different holders can be told apart.
  json create_idcard(const std::string& number, const std::string& holder = "张三") {
    return ok("create_cert", {{"typeId", idcard_["id"]},
                              {"name", "身份证-" + holder},
                              {"notes", "备注"},
                              {"values", json::array({value(name_field_, holder, false),
                                                      value(number_field_, number, true)})}});
  }
  // Reads the column directly, without the decryption that a listing applies, so the result is the
  // sealed text. It counts on the record having a single value for the number field.
  std::string stored_number(const std::string& cert_id) {
    return scalar("SELECT value_text FROM cert_field_value WHERE instance_id = '" + cert_id +
                  "' AND field_id = '" + number_field_ + "'");
  }

  json idcard_;
  std::string name_field_, number_field_;
};

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, so a log that SQLite has already removed counts as not holding the number.
std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(Records, SensitiveNumberIsStoredAsCipherTextAndListedPlain) {
  const json c = create_idcard(kIdNumber);
  ASSERT_EQ(c["fieldValues"].size(), 2u);
  // The answer carries the plain number, although the row written by the same command holds cipher
  // text.
  EXPECT_EQ((*value_of(c, number_field_))["valueText"], kIdNumber);
  EXPECT_EQ((*value_of(c, name_field_))["valueText"], "张三");
  EXPECT_EQ(c["typeName"], "身份证");
  EXPECT_TRUE(c["images"].empty());
  EXPECT_FALSE(c["isDeleted"].get<bool>());
  EXPECT_EQ(c["createdAt"], c["updatedAt"]);
  for (const auto& v : c["fieldValues"]) EXPECT_NE(v["id"], "sent-id");

  // The 18 bytes of the number grow by a 12-byte nonce and a 16-byte tag to 46 bytes. Base64 turns
  // each started group of 3 bytes into 4 characters, so 16 groups give the 64 characters expected
  // here.
  const std::string stored = stored_number(c["id"]);
  EXPECT_EQ(stored.size(), 64u);
  ASSERT_TRUE(util::base64::decode(stored));
  EXPECT_EQ(util::base64::decode(stored).value().size(), 46u);
  EXPECT_EQ(
      scalar("SELECT is_encrypted FROM cert_field_value WHERE field_id = '" + number_field_ + "'"),
      "1");
  // The cipher text belongs in value_text, marked by is_encrypted; the encrypted_value column
  // stays NULL.
  EXPECT_EQ(scalar("SELECT count(*) FROM cert_field_value WHERE encrypted_value IS NOT NULL"), "0");

  const json l = listed(c["id"]);
  ASSERT_TRUE(l.is_object());
  // Compares the whole object, so the answer to a creation and a later listing must agree in each
  // member, ids and timestamps included.
  EXPECT_EQ(l, c);

  // Nothing in the file or its log holds the number in clear.
  ctl_->finish();
  // Both connections are closed before the files are read. When the last connection to a database
  // in WAL mode closes, SQLite normally moves the log into the main file, so the search covers
  // pages that were only in the log before.
  ctl_.reset();
  sqlite3_close(raw_);
  raw_ = nullptr;
  for (const char* f : {"zennick.db", "zennick.db-wal"}) {
    EXPECT_EQ(file_bytes(dir_.path() / f).find(kIdNumber), std::string::npos) << f;
  }
}

// The field definition decides, not the flag the page sends: a number of a field defined as
// encrypted is stored as cipher text when sent unflagged, on creation and on editing; a value
// the page flags on a plain field is encrypted too.
TEST_F(Records, FieldDefinedAsEncryptedIsStoredEncryptedWhateverThePageSends) {
  const json passport = type_named("护照");
  const std::string passport_number = field_id(passport, "护照号");
  const std::string nationality = field_id(passport, "国籍");
  const json c =
      ok("create_cert", {{"typeId", passport["id"]},
                         {"name", "护照"},
                         {"notes", ""},
                         {"values", json::array({value(passport_number, "E12345678", false),
                                                 value(nationality, "中国", true)})}});
  // Returns text and flag of one field's row. at(0) throws when the row is missing, which fails
  // the test instead of reading past the end.
  auto stored = [&](const std::string& field) {
    return rows("SELECT value_text, is_encrypted FROM cert_field_value WHERE instance_id = '" +
                c["id"].get<std::string>() + "' AND field_id = '" + field + "'")
        .at(0);
  };
  // The two cases are opposites: the first field is defined as encrypted but sent unflagged, the
  // second is sent flagged although its definition is plain.
  const std::pair<std::string, std::string> sent[] = {{passport_number, "E12345678"},
                                                      {nationality, "中国"}};
  for (const auto& [field, plain] : sent) {
    const auto row = stored(field);
    EXPECT_EQ(row[1], "1") << plain;
    // Nonce (12 bytes), cipher text and tag (16 bytes), in base64.
    auto bytes = util::base64::decode(row[0]);
    // Stops here if the text is not base64, since value() below needs a decoded result.
    ASSERT_TRUE(bytes) << plain;
    // size() counts bytes, not characters: the 9 bytes of the passport number give 37, and the two
    // Chinese characters, 6 bytes in UTF-8, give 34.
    EXPECT_EQ(bytes.value().size(), plain.size() + 28) << plain;
  }
  EXPECT_EQ((*value_of(c, passport_number))["valueText"], "E12345678");
  EXPECT_TRUE((*value_of(c, passport_number))["isEncrypted"].get<bool>());
  EXPECT_EQ((*value_of(listed(c["id"]), passport_number))["valueText"], "E12345678");

  // The edit sends the number unflagged again, because replacing values is a separate path from
  // creating them and has to consult the field definition as well.
  ok("update_cert", {{"id", c["id"]},
                     {"name", "护照"},
                     {"notes", ""},
                     {"values", json::array({value(passport_number, "G87654321", false)})}});
  const auto edited = stored(passport_number);
  EXPECT_EQ(edited[1], "1");
  EXPECT_EQ(edited[0].find("G87654321"), std::string::npos);
  EXPECT_EQ((*value_of(listed(c["id"]), passport_number))["valueText"], "G87654321");
}

// An empty value is not sealed: the column stays empty instead of holding the 28 bytes of nonce
// and tag, while the answer still marks the value as encrypted.
TEST_F(Records, EmptyEncryptedValueStaysEmpty) {
  const json c = create_idcard("");
  EXPECT_EQ((*value_of(c, number_field_))["valueText"], "");
  EXPECT_TRUE((*value_of(c, number_field_))["isEncrypted"].get<bool>());
  EXPECT_EQ(stored_number(c["id"]), "");
  EXPECT_EQ((*value_of(listed(c["id"]), number_field_))["valueText"], "");
}

TEST_F(Records, ListingFiltersByTypeIgnoresKeywordAndHidesDeleted) {
  const json a = create_idcard("1");
  const json passport = type_named("护照");
  const json p =
      ok("create_cert",
         {{"typeId", passport["id"]}, {"name", "护照"}, {"notes", ""}, {"values", json::array()}});
  // This record is deleted at once, so of the three created only two may be listed.
  const json gone = create_idcard("2", "李四");
  ok("delete_cert", {{"id", gone["id"]}});

  const json all = ok("list_certs");
  EXPECT_EQ(all.size(), 2u);
  // The only record with this holder is the deleted one, so a keyword that filtered would give an
  // empty list. The unchanged result shows that it has no effect.
  EXPECT_EQ(ok("list_certs", {{"keyword", "李四"}}), all);
  // A null typeId means no type filter, the same as leaving it out.
  EXPECT_EQ(ok("list_certs", {{"keyword", "nothing matches this"}, {"typeId", nullptr}}), all);
  const json only = ok("list_certs", {{"typeId", passport["id"]}});
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(only[0]["id"], p["id"]);
  EXPECT_TRUE(ok("list_certs", {{"typeId", "unknown"}}).empty());
  EXPECT_FALSE(listed(gone["id"]).is_object());
  // Deletion only marks the record: the instance row stays with is_deleted set, and the next check
  // finds both of its value rows still in place.
  EXPECT_EQ(count("cert_instance", "is_deleted = 1"), 1);
  EXPECT_EQ(count("cert_field_value", "instance_id = '" + gone["id"].get<std::string>() + "'"), 2);
  (void)a;
}

TEST_F(Records, ValuesComeInStoredOrderAndImagesBySortOrder) {
  const json c = create_idcard("1");
  const json d = create_idcard("2", "李四");
  // Interleave rows so a record's values are not contiguous in the table.
  ok("update_cert",
     {{"id", c["id"]},
      {"name", "c"},
      {"notes", ""},
      {"values", json::array({value(number_field_, "3", true), value(name_field_, "王五", false),
                              value(name_field_, "again", false)})}});
  // Held as a string because it is pasted into several SQL statements below.
  const std::string cid = c["id"];
  // Recognised text is stored sealed under the data key, as encrypted values are: the sealed
  // "3" above stands in for it.
  const std::string sealed =
      scalar("SELECT value_text FROM cert_field_value WHERE is_encrypted = 1 AND instance_id = '" +
             cid + "'");
  // The rows go in with sort orders 2, 0 and 1, so neither insertion order nor its reverse gives
  // the expected sequence; only sorting by sort_order does.
  sql("INSERT INTO cert_image (id, instance_id, file_path, ocr_text, sort_order) VALUES "
      "('i2', '" +
      cid + "', '/b.png', NULL, 2), ('i0', '" + cid + "', '/a.png', '" + sealed +
      "', 0), "
      "('i1', '" +
      cid + "', '/c.png', NULL, 1)");
  const json l = listed(cid);
  ASSERT_EQ(l["fieldValues"].size(), 3u);
  // The number comes first because it was sent first in the edit, although the record was created
  // with the name first. The two values sent for the name field are both kept, in the order sent.
  EXPECT_EQ(l["fieldValues"][0]["valueText"], "3");
  EXPECT_EQ(l["fieldValues"][1]["valueText"], "王五");
  EXPECT_EQ(l["fieldValues"][2]["valueText"], "again");
  ASSERT_EQ(l["images"].size(), 3u);
  EXPECT_EQ(l["images"][0]["id"], "i0");
  // The image's text comes back as "3", so listing opens sealed image text with the same key as
  // field values. The image at index 1 has NULL there and must stay null.
  EXPECT_EQ(l["images"][0]["ocrText"], "3");
  EXPECT_TRUE(l["images"][1]["ocrText"].is_null());
  EXPECT_EQ(l["images"][2]["id"], "i2");
  EXPECT_EQ(l["images"][0]["instanceId"], cid);
  // The other record still has just its own two values, so the rows were assigned to the right
  // records.
  EXPECT_EQ(listed(d["id"])["fieldValues"].size(), 2u);
}

TEST_F(Records, EditReplacesAllValuesWithNewIdsAndKeepsCreationTime) {
  const json c = create_idcard(kIdNumber);
  const json e = ok("update_cert", {{"id", c["id"]},
                                    {"name", "新名字"},
                                    {"notes", "新备注"},
                                    {"values", json::array({value(number_field_, "X123", true)})}});
  EXPECT_EQ(e["createdAt"], c["createdAt"]);
  EXPECT_EQ(e["name"], "新名字");
  EXPECT_EQ(e["typeName"], "身份证");
  // An edit replaces the whole set of values: the record had a name and a number, only the number
  // was sent, and so the name is gone.
  ASSERT_EQ(e["fieldValues"].size(), 1u);
  EXPECT_EQ(e["fieldValues"][0]["valueText"], "X123");
  // The new value may not reuse the id of either old one, even though it fills the same field as
  // one of them.
  for (const auto& old : c["fieldValues"]) EXPECT_NE(e["fieldValues"][0]["id"], old["id"]);
  EXPECT_NE(stored_number(c["id"]), "X123");
  EXPECT_EQ(listed(c["id"]), e);
}

TEST_F(Records, UnknownIdsAndTypesWriteNothing) {
  create_idcard("1");
  // Joins both tables into one list that can be compared in a single step. The columns are paired
  // by position only, so each SELECT must keep five of them. Including updated_at means that even
  // a touched timestamp would show up.
  const auto snapshot = [&] {
    return rows(
        "SELECT id, name, notes, is_deleted, updated_at FROM cert_instance UNION ALL "
        "SELECT id, value_text, field_id, is_encrypted, instance_id FROM cert_field_value");
  };
  const auto before = snapshot();
  EXPECT_EQ(error("create_cert", {{"typeId", "no-type"},
                                  {"name", "x"},
                                  {"notes", ""},
                                  {"values", json::array({value(name_field_, "a", false)})}}),
            "数据库错误: Query returned no rows");
  // The value refers to a record that does not exist, so the foreign key stops the insertion. The
  // next call sends no values and trips no key; it fails only where a query finds no row, hence
  // the different message.
  EXPECT_EQ(error("update_cert", {{"id", "no-cert"},
                                  {"name", "x"},
                                  {"notes", ""},
                                  {"values", json::array({value(name_field_, "a", false)})}}),
            "数据库错误: FOREIGN KEY constraint failed");
  EXPECT_EQ(error("update_cert",
                  {{"id", "no-cert"}, {"name", "x"}, {"notes", ""}, {"values", json::array()}}),
            "数据库错误: Query returned no rows");
  // Deleting an unknown id is not an error, and the snapshot at the end shows that it changes
  // nothing.
  ok("delete_cert", {{"id", "no-cert"}});
  // A value naming no field: the whole creation is undone, not left half-written.
  EXPECT_EQ(error("create_cert", {{"typeId", idcard_["id"]},
                                  {"name", "half"},
                                  {"notes", ""},
                                  {"values", json::array({value(name_field_, "a", false),
                                                          value("no-field", "b", false)})}}),
            "数据库错误: FOREIGN KEY constraint failed");
  EXPECT_EQ(snapshot(), before);
}

TEST_F(Records, AFailedEditKeepsThePreviousValues) {
  const json c = create_idcard(kIdNumber);
  // The ids are compared along with the texts, so deleting the rows and writing equal ones back
  // would be noticed. Ordering by rowid keeps the two reads comparable.
  const auto stored_before = rows("SELECT id, value_text FROM cert_field_value ORDER BY rowid");
  // A valid value comes before the one naming no field, so an edit that did not run as one unit
  // could leave the first value behind or lose the old ones.
  EXPECT_EQ(error("update_cert", {{"id", c["id"]},
                                  {"name", "changed"},
                                  {"notes", ""},
                                  {"values", json::array({value(name_field_, "李四", false),
                                                          value("no-field", "x", false)})}}),
            "数据库错误: FOREIGN KEY constraint failed");
  EXPECT_EQ(rows("SELECT id, value_text FROM cert_field_value ORDER BY rowid"), stored_before);
  // The name was part of the refused edit too, so the whole record is compared, not just its
  // values.
  EXPECT_EQ(listed(c["id"]), c);
}

TEST_F(Records, DeletedRecordKeepsItsRowsAndTheFieldsItUses) {
  const json c = create_idcard("1");
  ok("delete_cert", {{"id", c["id"]}});
  EXPECT_EQ(scalar("SELECT is_deleted FROM cert_instance WHERE id = '" +
                   c["id"].get<std::string>() + "'"),
            "1");
  // Its values still hold the fields they fill: dropping them from the type is refused.
  EXPECT_EQ(error("update_cert_type",
                  {{"id", idcard_["id"]}, {"name", "身份证"}, {"fields", json::array()}}),
            "数据库错误: 字段“姓名”已有数据，不能删除");
  // Editing it anyway reports the truth: it is still deleted, and still not listed.
  const json e = ok("update_cert", {{"id", c["id"]},
                                    {"name", "n"},
                                    {"notes", ""},
                                    {"values", json::array({value(name_field_, "a", false)})}});
  // Editing does not bring a deleted record back: the answer reports it as deleted, and the
  // listing goes on hiding it.
  EXPECT_TRUE(e["isDeleted"].get<bool>());
  EXPECT_FALSE(listed(c["id"]).is_object());
}

TEST_F(Records, ValuesOfAnotherKeyAreListedAsStoredAndReadableAgainLater) {
  const json c = create_idcard(kIdNumber);
  const std::string stored = stored_number(c["id"]);

  // From here on another key is in use, and the number sealed before can no longer be opened.
  sign_in_as("account-1");
  const json other = listed(c["id"]);
  // A value that cannot be decrypted is listed as its stored text instead of making the whole
  // listing fail. The plain name is unaffected.
  EXPECT_EQ((*value_of(other, number_field_))["valueText"], stored);
  EXPECT_EQ((*value_of(other, name_field_))["valueText"], "张三");

  // Saving the record as shown must not encrypt the stored text a second time...
  const json saved =
      ok("update_cert",
         {{"id", c["id"]}, {"name", "renamed"}, {"notes", ""}, {"values", other["fieldValues"]}});
  EXPECT_EQ((*value_of(saved, number_field_))["valueText"], stored);
  EXPECT_EQ(stored_number(c["id"]), stored);

  // ...while a value typed under this key is encrypted under it.
  const json mine = create_idcard("320102199001011234", "李四");
  EXPECT_EQ((*value_of(listed(mine["id"]), number_field_))["valueText"], "320102199001011234");

  // Signing out brings the first key back. The first record's number is legible again, which holds
  // only because the save under the account left its cipher text untouched; the account's own
  // record is now the illegible one.
  sign_out();
  EXPECT_EQ((*value_of(listed(c["id"]), number_field_))["valueText"], kIdNumber);
  EXPECT_NE((*value_of(listed(mine["id"]), number_field_))["valueText"], "320102199001011234");
  sign_in_as("account-1");
  EXPECT_EQ((*value_of(listed(mine["id"]), number_field_))["valueText"], "320102199001011234");
}

TEST_F(Records, OnlyTheSameFieldsUnchangedCipherTextIsSpared) {
  const json c = create_idcard(kIdNumber);
  const std::string stored = stored_number(c["id"]);
  sign_in_as("account-1");
  // The same text sent for another field, or for another record, is a new value: encrypted.
  const json e = ok("update_cert", {{"id", c["id"]},
                                    {"name", "n"},
                                    {"notes", ""},
                                    {"values", json::array({value(number_field_, stored, true),
                                                            value(name_field_, stored, true)})}});
  // Same record, same field, same text: this is the one case in which cipher text passes through
  // as it stands.
  EXPECT_EQ(stored_number(c["id"]), stored);
  const std::string stored_name =
      scalar("SELECT value_text FROM cert_field_value WHERE instance_id = '" +
             c["id"].get<std::string>() + "' AND field_id = '" + name_field_ + "'");
  // In the name field the 64 characters are ordinary input and are sealed again: 64 + 28 = 92
  // bytes, which would make 124 characters of base64.
  EXPECT_NE(stored_name, stored);
  EXPECT_EQ((*value_of(e, name_field_))["valueText"], stored);  // decrypts to what was sent
  const json copy = create_idcard(stored, "copy");
  // The field is the same here but the record is new, so there is no earlier cipher text to match
  // and the text is encrypted.
  EXPECT_NE(stored_number(copy["id"]), stored);
}

TEST_F(Records, WithoutAKeyListingShowsStoredFormAndWritesFail) {
  const json c = create_idcard(kIdNumber);
  const std::string stored = stored_number(c["id"]);
  // With this salt the commands can derive no key, which the refused writes below show. Listing
  // still works and falls back to the stored text.
  sql("UPDATE settings SET value = '!!!' WHERE key = 'encryption_salt'");
  EXPECT_EQ((*value_of(listed(c["id"]), number_field_))["valueText"], stored);
  const int64_t before = count("cert_instance");
  // No values are sent, so nothing here would need encrypting. The command fails all the same,
  // which means that the key is required before any record is written.
  const std::string e =
      error("create_cert",
            {{"typeId", idcard_["id"]}, {"name", "x"}, {"notes", ""}, {"values", json::array()}});
  // rfind() with position 0 looks only at the start of the string, so this tests the prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(e.rfind("加密错误: ", 0), 0u) << e;
  EXPECT_EQ(count("cert_instance"), before);
  EXPECT_EQ(error("update_cert",
                  {{"id", c["id"]}, {"name", "x"}, {"notes", ""}, {"values", json::array()}})
                .rfind("加密错误: ", 0),
            0u);
  // The refused edit carried an empty list of values, which would have removed the number had it
  // gone through.
  EXPECT_EQ(stored_number(c["id"]), stored);
  // The damaged salt must stay as it is. Replacing it with a new one would lead to a different key
  // and leave the existing cipher text unreadable.
  EXPECT_EQ(scalar("SELECT value FROM settings WHERE key = 'encryption_salt'"), "!!!");
}

}  // namespace
}  // namespace certs_test
