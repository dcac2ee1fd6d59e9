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
#include <ctime>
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
constexpr int kListRuns = 21;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// This thread's processor time: the machine may be shared, and the listing ratio is taken from
// it rather than from the wall clock.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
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

// The listing as list_certs runs it once it has its key: the rows, then everything opened.
// Processor time of one run.
double list_cpu_ms(db::Database& d, std::span<const uint8_t> key, bool everything) {
  const double c0 = thread_cpu_ms();
  std::vector<CertInstance> certs;
  {
    auto g = d.lock();
    certs = must(db::cert_instance_repo::list_live_instances(g.conn(), std::nullopt));
  }
  services::certificates::reveal(certs, key, everything);
  return thread_cpu_ms() - c0;
}

}  // namespace

int main() {
  const fs::path dir =
      fs::temp_directory_path() / ("zennick-bench-lock-" + std::to_string(getpid()));
  const util::SecretText password(std::string("bench-unlock-password"));
  double enable_ms = 0, enable_cpu_ms = 0, unlock_ms = 0, unlock_cpu_ms = 0, flagged_ms = 0,
         sealed_ms = 0, command_flagged_ms = 0, command_sealed_ms = 0;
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
    // The same records, only the flagged values sealed, in a second folder for alternating runs.
    must(d->lock()->truncate_log());
    fs::copy(dir / "a", dir / "b", fs::copy_options::recursive);
    auto flagged_only = must(db::Database::open(dir / "b"));

    const auto t0 = Clock::now();
    const double c0 = thread_cpu_ms();
    must(services::app_lock::enable(*d, crypto::secret_wrap::kDefaultKdf, password));
    enable_ms = ms_since(t0);
    enable_cpu_ms = thread_cpu_ms() - c0;

    std::vector<double> flagged, sealed;
    for (int r = 0; r < kListRuns; ++r) {
      flagged.push_back(list_cpu_ms(*flagged_only, key, false));
      sealed.push_back(list_cpu_ms(*d, key, true));
    }
    flagged_ms = median(flagged);
    sealed_ms = median(sealed);
    // The commands themselves: with the lock off each list_certs derives the data key anew;
    // with it on (unlocked) the key derived at unlock is used.
    {
      const double f0 = thread_cpu_ms();
      must(services::certificates::list(*flagged_only, std::nullopt));
      command_flagged_ms = thread_cpu_ms() - f0;
      const double s0 = thread_cpu_ms();
      must(services::certificates::list(*d, std::nullopt));
      command_sealed_ms = thread_cpu_ms() - s0;
    }

    must(services::app_lock::lock(*d, nullptr));
    const auto t1 = Clock::now();
    const double c1 = thread_cpu_ms();
    must(services::app_lock::unlock(*d, nullptr, password));
    unlock_ms = ms_since(t1);
    unlock_cpu_ms = thread_cpu_ms() - c1;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  // Turning the lock on runs its two Argon2id derivations on two threads: the wall time is
  // the one that counts; the processor time given is this thread's.
  std::printf(
      "{\"bench\":\"app_lock\",\"cpu\":\"%s\",\"certs\":%d,\"pictures\":%d,"
      "\"enable_ms\":%.0f,\"enable_thread_cpu_ms\":%.0f,\"enable_goal_ms\":5000,"
      "\"unlock_ms\":%.0f,\"unlock_cpu_ms\":%.0f,\"unlock_goal_ms\":1000,"
      "\"list_flagged_only_cpu_ms\":%.2f,\"list_all_sealed_cpu_ms\":%.2f,"
      "\"list_ratio\":%.2f,\"list_ratio_goal\":1.3,\"list_certs_command_lock_off_cpu_ms\":%.1f,"
      "\"list_certs_command_lock_on_cpu_ms\":%.1f}\n",
      cpu_name().c_str(), kCerts, kPictures, enable_ms, enable_cpu_ms, unlock_ms, unlock_cpu_ms,
      flagged_ms, sealed_ms, sealed_ms / flagged_ms, command_flagged_ms, command_sealed_ms);
  return 0;
}
