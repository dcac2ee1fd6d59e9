// A résumé's exports read their linked certificates' plain values: while the app lock seals
// them, the exports (the printable page, the built document and its header proposal) open them
// again, and never show the values flagged sensitive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/app_lock.hpp"
#include "services/certificates.hpp"
#include "services/data_folder.hpp"
#include "services/resumes.hpp"
#include "support/temp_dir.hpp"

namespace {

// Builds a résumé linked to one 身份证 certificate and reads it back through the export, the built
// document and the proposed header. All three are read once before the app lock is enabled, and
// those results are the baseline for the reads after it. The last step locks the app and expects
// the export to be refused. The order matters: a baseline taken after enabling would only compare
// sealed reads with each other.
TEST(AppLockResumeExport, ShowsThePlainValuesInClearAndNeverTheSensitiveOnes) {
  testing_support::TempDir dir;
  auto db = db::Database::open(dir.path()).value();
  ASSERT_TRUE(services::data_folder::prepare(*db, dir.path()));
  const auto types = services::certificates::list_types(*db).value();
  const CertType* idcard = nullptr;
  for (const CertType& t : types) {
    // Points into `types`, so that list has to outlive every use of `idcard`.
    if (t.name == "身份证") idcard = &t;
  }
  ASSERT_NE(idcard, nullptr);
  std::vector<CertFieldValue> values;
  std::vector<LinkedCertSummary::Field> plain;
  std::string sensitive;
  for (const CertFieldDef& f : idcard->fields) {
    // Deriving each value from its field's name makes a result traceable to its field: 姓名 holds
    // 值-姓名, the name the header must propose.
    values.push_back({"", f.id, "值-" + f.field_name, f.is_encrypted});
    if (f.is_encrypted) {
      sensitive = "值-" + f.field_name;
    } else {
      plain.push_back({f.field_name, "值-" + f.field_name});
    }
  }
  // With no flagged field `sensitive` would stay empty, and the later check that no exported value
  // equals it would prove nothing.
  ASSERT_FALSE(sensitive.empty());
  const CertInstance cert =
      services::certificates::create(*db, idcard->id, "证件", "", values).value();
  const Resume resume = services::resumes::create(*db, "简历", "classic").value();
  ASSERT_TRUE(services::resumes::link_cert(*db, resume.id, cert.id));

  auto exported = [&] {
    std::vector<std::pair<std::string, std::string>> out;
    auto e = services::resumes::for_export(*db, resume.id);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a lambda that returns one.
    EXPECT_TRUE(e) << e.error().message();
    if (e) {
      for (const auto& f : e.value().certs.at(0).fields) out.emplace_back(f.name, f.value);
    }
    return out;
  };
  // The built document, showing every field the link offers, and the header proposal.
  std::vector<std::string> offered;
  const auto fields = services::resumes::list_cert_fields(*db, resume.id, cert.id);
  ASSERT_TRUE(fields);
  for (const ResumeCertField& f : fields.value()) offered.push_back(f.field_id);
  ASSERT_TRUE(services::resumes::set_cert_fields(*db, resume.id, cert.id, offered));
  auto built = [&] {
    std::vector<std::pair<std::string, std::string>> out;
    auto d = services::resumes::for_document(*db, dir.path(), resume.id);
    EXPECT_TRUE(d) << d.error().message();
    if (d) {
      for (const auto& f : d.value().certs.at(0).fields) out.emplace_back(f.name, f.value);
    }
    return out;
  };
  auto proposed_name = [&] {
    auto h = services::resumes::suggest_header(*db, resume.id);
    EXPECT_TRUE(h) << h.error().message();
    return h ? h.value().name : std::string();
  };

  const auto before = exported();
  // Equal counts show that the flagged fields are left out, not exported blank.
  ASSERT_EQ(before.size(), plain.size());
  const auto built_before = built();
  ASSERT_EQ(built_before.size(), plain.size());
  EXPECT_EQ(proposed_name(), "值-姓名");

  const util::SecretText password(std::string("unlock-password"));
  ASSERT_TRUE(services::app_lock::enable(*db, {1, 8}, password));
  // Enabling does not end access: exports still succeed here, and are refused only after the lock
  // call below.
  EXPECT_EQ(exported(), before);
  for (const auto& [name, value] : exported()) EXPECT_NE(value, sensitive) << name;
  EXPECT_EQ(built(), built_before);
  EXPECT_EQ(proposed_name(), "值-姓名");

  ASSERT_TRUE(services::app_lock::lock(*db, nullptr));
  auto locked = services::resumes::for_export(*db, resume.id);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().kind, ErrorKind::Locked);
}

}  // namespace
