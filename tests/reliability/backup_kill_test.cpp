// A restore killed at any moment leaves the data folder either as it was or fully restored,
// never a mix: the whole restore is one transaction.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "app/dispatch.hpp"
#include "app/startup.hpp"
#include "backup/container.hpp"
#include "backup/payload.hpp"
#include "backup/snapshot.hpp"
#include "crypto/key_mgr.hpp"
#include "ctl_child.hpp"
#include "db/row.hpp"
#include "db/user_repo.hpp"
#include "support/files.hpp"
#include "support/pictures.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Every row of the folder, values decrypted under its key (the context is closed after).
backup::Contents read_folder(const fs::path& data_dir) {
  auto started = app::start_up({data_dir, data_dir, data_dir / "none", ""});
  EXPECT_TRUE(started.ok());
  auto& ctx = started.value();
  auto key = crypto::key_mgr::get_encryption_key(ctx.database->lock().conn());
  auto guard = ctx.database->lock();
  auto integrity = guard->query("PRAGMA integrity_check");
  EXPECT_TRUE(integrity.ok());
  auto verdict = db::read_one(integrity.value(), [](db::Row& r) { return r.text(0); });
  EXPECT_TRUE(verdict.ok() && verdict.value() == "ok");
  auto c = backup::snapshot::read(guard.conn(), data_dir, key.value());
  EXPECT_TRUE(c.ok());
  return c ? c.value() : backup::Contents{};
}

bool same_rows(const backup::Contents& a, const backup::Contents& b) {
  return a.types == b.types && a.certs == b.certs && a.resumes == b.resumes &&
         a.settings == b.settings;
}

// The rows a person made: a folder left without any preset type gets the catalogue again at its
// next start, so a backup holding none (unlike a real one) comes back with the presets added.
backup::Contents without_presets(backup::Contents c) {
  std::erase_if(c.types, [](const backup::TypeRow& t) { return t.is_preset; });
  return c;
}

// A backup big enough that its restore takes a while: `n` certificates of one new type with an
// encrypted value each and an image on every tenth.
backup::Contents large_backup(int n) {
  backup::Contents c;
  c.created_at = "2026-12-01 00:00:00";
  c.app_version = "test";
  c.types.push_back({"type-b",
                     "备份类型",
                     "",
                     false,
                     "",
                     "s",
                     "s",
                     {{"field-b1", "号码", "text", std::nullopt, 0, true, {}},
                      {"field-b2", "备注", "text", std::nullopt, 1, false, {}}}});
  for (int i = 0; i < n; ++i) {
    const std::string id = "cert-b-" + std::to_string(i);
    backup::CertRow cert{id, "type-b", "证件 " + std::to_string(i), "", false, "s", "s", {}, {}};
    cert.values = {{id + "-v1", "field-b1", "NO." + std::to_string(i), true, false},
                   {id + "-v2", "field-b2", std::string(200, 'x'), false, false}};
    if (i % 10 == 0) {
      // A real picture: a restore checks each one as add_cert_image does.
      cert.images.push_back({id + "-img",
                             0,
                             "文字",
                             testing_support::make_picture(80, 80, "png", static_cast<uint32_t>(i)),
                             {}});
    }
    c.certs.push_back(std::move(cert));
  }
  c.settings = {{"theme", "dark"}};
  return c;
}

TEST(BackupRestoreKill, KilledRestoresLeaveTheOldDataOrTheWholeBackup) {
  TempDir tmp;
  const fs::path pristine = tmp / "pristine";
  {
    auto started = app::start_up({pristine, pristine, pristine / "none", ""});
    ASSERT_TRUE(started.ok());
    auto& ctx = started.value();
    ASSERT_TRUE(
        db::user_repo::save_user(ctx.database->lock().conn(), {"account-k", "13900000000", ""})
            .ok());
    auto types = app::dispatch(ctx, "list_cert_types", nlohmann::json::object());
    const auto& t = types->value[0];
    for (int i = 0; i < 20; ++i) {
      nlohmann::json values = nlohmann::json::array();
      for (const auto& f : t["fields"]) {
        values.push_back({{"id", ""},
                          {"fieldId", f["id"]},
                          {"valueText", "old " + std::to_string(i)},
                          {"isEncrypted", f["isEncrypted"]}});
      }
      auto r = app::dispatch(
          ctx, "create_cert",
          {{"typeId", t["id"]}, {"name", "旧证件"}, {"notes", ""}, {"values", values}});
      ASSERT_TRUE(r && r->ok);
    }
  }
  const backup::Contents old_rows = read_folder(pristine);

  const backup::Contents incoming = large_backup(3000);
  const std::string password = "kill-test-password";
  auto file = backup::container::seal(
      backup::payload::encode(incoming).value(),
      {reinterpret_cast<const uint8_t*>(password.data()), password.size()}, {1, 64});
  ASSERT_TRUE(file.ok());
  const fs::path backup_path = tmp / "large.zkbak";
  testing_support::spit(backup_path, std::string(file.value().begin(), file.value().end()));
  const nlohmann::json request = {
      {"command", "import_backup"},
      {"args", {{"path", backup_path.string()}, {"password", password}, {"mode", "replace"}}}};

  // How long an undisturbed restore takes here, to spread the kills over it.
  const fs::path timed = tmp / "timed";
  fs::copy(pristine, timed, fs::copy_options::recursive);
  const auto start = std::chrono::steady_clock::now();
  {
    reliability::CtlChild child(timed);
    child.send(request.dump());
    auto reply = child.next_reply(start + std::chrono::minutes(5));
    ASSERT_TRUE(reply.has_value());
    ASSERT_NE(reply->find("\"ok\""), std::string::npos) << *reply;
    child.finish();
  }
  const auto full = std::chrono::steady_clock::now() - start;
  backup::Contents restored = read_folder(timed);
  restored.created_at = incoming.created_at;
  ASSERT_TRUE(same_rows(without_presets(restored), incoming));

  std::mt19937 rng(7);
  int old_seen = 0, new_seen = 0;
  for (int round = 0; round < 8; ++round) {
    const fs::path work = tmp / ("round" + std::to_string(round));
    fs::copy(pristine, work, fs::copy_options::recursive);
    {
      reliability::CtlChild child(work);
      child.send(request.dump());
      const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(full) *
                         std::uniform_real_distribution<double>(0.05, 1.1)(rng);
      std::this_thread::sleep_for(delay);
      child.kill_now();
    }
    const backup::Contents now = read_folder(work);
    const bool is_old = same_rows(now, old_rows);
    // Re-seeded presets get fresh ids at each folder's next start: compare the person's rows.
    const bool is_new = same_rows(without_presets(now), incoming);
    EXPECT_TRUE(is_old || is_new) << "round " << round
                                  << ": a mix of old and restored rows: " << now.types.size()
                                  << " types (old " << old_rows.types.size() << ", restored "
                                  << restored.types.size() << "), " << now.certs.size()
                                  << " certificates (old " << old_rows.certs.size() << ", restored "
                                  << restored.certs.size() << "), settings same as old "
                                  << (now.settings == old_rows.settings) << ", as restored "
                                  << (now.settings == restored.settings);
    old_seen += is_old;
    new_seen += is_new;
  }
  std::cout << "kills leaving the old data: " << old_seen << ", the restored data: " << new_seen
            << "\n";
}

}  // namespace
