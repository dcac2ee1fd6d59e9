// The one-pass listing must give each record exactly what its own per-record reads give.
#include <gtest/gtest.h>

#include <random>

#include "db/cert_field_repo.hpp"
#include "db/cert_field_value_repo.hpp"
#include "db/cert_image_repo.hpp"
#include "db/cert_instance_repo.hpp"
#include "db/cert_type_repo.hpp"
#include "db/migrations.hpp"
#include "db/preset_catalogue.hpp"
#include "db/transaction.hpp"
#include "support/temp_dir.hpp"
#include "util/ids.hpp"

namespace {

// The comparison goes position by position, so two lists holding the same values in a different
// order count as different. The size check comes first because the loop indexes both vectors by
// the length of a.
bool same_values(const std::vector<CertFieldValue>& a, const std::vector<CertFieldValue>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || a[i].field_id != b[i].field_id ||
        a[i].value_text != b[i].value_text || a[i].is_encrypted != b[i].is_encrypted) {
      return false;
    }
  }
  return true;
}

TEST(Listing, GroupedReadsMatchPerRecordReadsOnInterleavedRows) {
  testing_support::TempDir dir;
  // dir is declared before database, so it is destroyed after it and the files outlive the open
  // database.
  auto database = std::move(db::Database::open(dir.path()).value());
  // The guards in these set-up statements are temporaries, released when each statement ends. From
  // g onwards one guard is held for the rest of the test.
  ASSERT_TRUE(db::migrations::run(database->lock().conn()));
  ASSERT_TRUE(db::preset_catalogue::seed_preset_types(database->lock().conn()));
  const auto types = db::cert_type_repo::list_cert_types(database->lock().conn()).value();

  auto g = database->lock();
  db::Connection& conn = g.conn();
  auto tx = db::Transaction::begin(conn);
  ASSERT_TRUE(tx);
  // The fixed seed makes the generator draw the same records, fields and sort orders on every run.
  std::mt19937 rng(7);
  std::vector<std::string> ids;
  for (int i = 0; i < 40; ++i) {
    // A record's type follows from its index alone. The write loop and the expected count below
    // repeat this formula, so all three must change together.
    const CertType& t = types[i % types.size()];
    ids.push_back(util::new_uuid());
    ASSERT_TRUE(db::cert_instance_repo::insert_instance(
        conn, ids.back(), t.id, "c" + std::to_string(i), "", "2026-01-01 00:00:00"));
  }
  // Values and images written one at a time to random records, some records rewritten (their
  // rows move to the end of the table), some deleted, some left without any rows.
  for (int step = 0; step < 400; ++step) {
    // Only indexes 0 to 29 are drawn, which leaves the last ten records without values or images.
    const size_t r = rng() % 30;
    const CertType& t = types[r % types.size()];
    const CertFieldDef& f = t.fields[rng() % t.fields.size()];
    // This happens at steps 0, 97, 194, 291 and 388. The delete runs before the insert, so the
    // record still ends the step with a value.
    if (step % 97 == 0) {
      ASSERT_TRUE(db::cert_field_value_repo::delete_values_of_instance(conn, ids[r]));
    }
    ASSERT_TRUE(db::cert_field_value_repo::insert_field_values(
        conn, ids[r], {{"", f.id, "v" + std::to_string(step), (step % 3) == 0}}));
    // Eighty images are spread over four sort orders, so ties within a record are expected.
    if (step % 5 == 0) {
      ASSERT_TRUE(conn.execute(
          "INSERT INTO cert_image (id, instance_id, file_path, sort_order) VALUES (?1, ?2, ?3, ?4)",
          {std::string_view(util::new_uuid()), std::string_view(ids[r]), std::string_view("/p"),
           int64_t(rng() % 4)}));
    }
  }
  for (int i : {3, 11, 12})
    ASSERT_TRUE(db::cert_instance_repo::mark_instance_deleted(conn, ids[i], "x"));
  ASSERT_TRUE(tx.value().commit());

  // The first pass lists every type, where 40 records less 3 deleted ones give 37. The second
  // lists one type only.
  for (const std::optional<std::string>& filter :
       {std::optional<std::string>{}, std::optional<std::string>{types[1].id}}) {
    auto listed = db::cert_instance_repo::list_live_instances(conn, filter);
    ASSERT_TRUE(listed) << listed.error().text;
    size_t expected = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
      const bool live = i != 3 && i != 11 && i != 12;
      if (live && (!filter || types[i % types.size()].id == *filter)) ++expected;
    }
    EXPECT_EQ(listed.value().size(), expected);
    for (const CertInstance& c : listed.value()) {
      EXPECT_FALSE(c.is_deleted);
      auto values = db::cert_field_value_repo::list_field_values_for_instance(conn, c.id);
      EXPECT_TRUE(same_values(c.field_values, values.value())) << c.name;
      auto images = db::cert_image_repo::list_images_for_instance(conn, c.id).value();
      ASSERT_EQ(c.images.size(), images.size());
      // Only the count and a non-decreasing sort order are checked, since images with equal sort
      // orders have no order this test relies on. Starting at 1 also covers records with no
      // images.
      for (size_t k = 1; k < c.images.size(); ++k) {
        EXPECT_LE(c.images[k - 1].sort_order, c.images[k].sort_order);
      }
    }
  }
}

}  // namespace
