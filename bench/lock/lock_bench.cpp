// The app lock's costs on this machine, with the default Argon2id setting: turning the lock on
// for 1,000 certificates (seven values each, one flagged encrypted) with 200 pictures, unlocking
// (the password's Argon2id and the data key's PBKDF2, both done by the command), and listing
// those certificates with every value sealed against the same list with only the flagged values
// sealed (both measured in this run, without the key derivation, as a ratio).
// Prints one JSON line; the processor is named in it.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "crypto/aes.hpp"
#include "db/cert_field_value_repo.hpp"
#include "db/cert_instance_repo.hpp"
#include "db/cert_type_repo.hpp"
#include "db/migrations.hpp"
#include "db/preset_catalogue.hpp"
#include "db/transaction.hpp"
#include "services/account.hpp"
#include "services/app_lock.hpp"
#include "services/certificates.hpp"
#include "util/ids.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kCerts = 1000;
constexpr int kPictures = 200;
constexpr int kListRuns = 9;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string cpu_name() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown";
}

template <class T>
T must(Result<T> r) {
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().text.c_str());
    std::exit(1);
  }
  return std::move(r).value();
}

template <class T>
T must(CommandResult<T> r) {
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().message().c_str());
    std::exit(1);
  }
  return std::move(r).value();
}

// 1,000 identity cards with notes and 200 picture rows with sealed recognised text (the
// pictures' files are not needed: turning the lock on leaves them as they are).
std::unique_ptr<db::Database> filled(const fs::path& dir) {
  auto d = must(db::Database::open(dir));
  auto g = d->lock();
  must(db::migrations::run(g.conn()));
  must(db::preset_catalogue::seed_preset_types(g.conn()));
  CertType idcard;
  for (auto& t : must(db::cert_type_repo::list_cert_types(g.conn()))) {
    if (t.name == "身份证") idcard = t;
  }
  auto tx = must(db::Transaction::begin(g.conn()));
  const std::string stamp = util::now_stamp();
  for (int i = 0; i < kCerts; ++i) {
    const std::string id = util::new_uuid();
    std::vector<CertFieldValue> values;
    for (const auto& f : idcard.fields) {
      values.push_back({"", f.id, f.field_name + "-" + std::to_string(i), f.is_encrypted});
    }
    must(db::cert_instance_repo::insert_instance(g.conn(), id, idcard.id, "证件",
                                                 "备注 " + std::to_string(i), stamp));
    must(db::cert_field_value_repo::insert_field_values(g.conn(), id, values));
    if (i < kPictures) {
      must(g->execute(
          "INSERT INTO cert_image (id, instance_id, file_path, thumbnail_path, ocr_text) "
          "VALUES (?1, ?2, 'images/x.img', 'images/x.thumb', 'c2VhbGVk')",
          {std::string_view(util::new_uuid()), std::string_view(id)}));
    }
  }
  must(tx.commit());
  return d;
}

// The listing as list_certs runs it once it has its key: the rows, then every value opened.
double list_ms(db::Database& d, std::span<const uint8_t> key, bool everything) {
  std::vector<double> runs;
  for (int r = 0; r < kListRuns; ++r) {
    const auto t0 = Clock::now();
    std::vector<CertInstance> certs;
    {
      auto g = d.lock();
      certs = must(db::cert_instance_repo::list_live_instances(g.conn(), std::nullopt));
    }
    for (auto& c : certs) {
      services::certificates::decrypt_field_values(c.field_values, key, everything);
      if (everything) {
        if (auto plain = crypto::aes::decrypt(c.notes, key)) c.notes = std::move(plain.value());
      }
    }
    runs.push_back(ms_since(t0));
  }
  return median(runs);
}

}  // namespace

int main() {
  const fs::path dir =
      fs::temp_directory_path() / ("zennick-bench-lock-" + std::to_string(getpid()));
  const util::SecretText password(std::string("bench-unlock-password"));
  double enable_ms = 0, unlock_ms = 0, flagged_ms = 0, sealed_ms = 0;
  {
    auto d = filled(dir / "a");
    // Only the flagged values sealed (under the data key, with the lock off).
    {
      auto key = must(services::account::data_key(*d));
      std::vector<std::pair<std::string, std::string>> sealed;
      auto g = d->lock();
      must(
          db::cert_field_value_repo::visit_all(g.conn(), [&](std::string_view, CertFieldValue&& v) {
            if (v.is_encrypted)
              sealed.emplace_back(v.id, must(crypto::aes::encrypt(v.value_text, key)));
          }));
      for (auto& [id, text] : sealed) {
        must(db::cert_field_value_repo::store_value_text(g.conn(), id, text, true));
      }
    }
    auto key = must(services::account::data_key(*d));
    flagged_ms = list_ms(*d, key, false);

    const auto t0 = Clock::now();
    must(services::app_lock::enable(*d, crypto::secret_wrap::kDefaultKdf, password));
    enable_ms = ms_since(t0);
    sealed_ms = list_ms(*d, key, true);

    must(services::app_lock::lock(*d, nullptr));
    const auto t1 = Clock::now();
    must(services::app_lock::unlock(*d, nullptr, password));
    unlock_ms = ms_since(t1);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  std::printf(
      "{\"bench\":\"app_lock\",\"cpu\":\"%s\",\"certs\":%d,\"pictures\":%d,"
      "\"enable_ms\":%.0f,\"enable_goal_ms\":5000,\"unlock_ms\":%.0f,\"unlock_goal_ms\":1000,"
      "\"list_flagged_only_ms\":%.1f,"
      "\"list_all_sealed_ms\":%.1f,\"list_ratio\":%.2f,\"list_ratio_goal\":1.3}\n",
      cpu_name().c_str(), kCerts, kPictures, enable_ms, unlock_ms, flagged_ms, sealed_ms,
      sealed_ms / flagged_ms);
  return 0;
}
