// Listing certificates at 1k and 10k records of seven values each (one of them encrypted),
// measured without the one key derivation, against a single SQL pass that reads the same rows.
// Prints listing/SQL-pass per size and t(10k)/t(1k) at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/median_reporter.hpp"
#include "crypto/aes.hpp"
#include "db/cert_field_repo.hpp"
#include "db/cert_field_value_repo.hpp"
#include "db/cert_instance_repo.hpp"
#include "db/cert_type_repo.hpp"
#include "db/migrations.hpp"
#include "db/preset_catalogue.hpp"
#include "db/row.hpp"
#include "db/transaction.hpp"
#include "services/certificates.hpp"
#include "util/ids.hpp"

namespace {

// The fixture encrypts with this key and BM_ListCerts decrypts with it, so both must use the same
// one.
const std::vector<uint8_t> kKey(32, 0x5A);

struct Fixture {
  std::filesystem::path dir;
  std::unique_ptr<db::Database> database;
  // Members are destroyed only after this body, so the database is closed by hand first; otherwise
  // its files would be removed while still open.
  ~Fixture() {
    database.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// A database holding `n` identity-card records, each with its seven preset fields filled.
Fixture& fixture(int64_t n) {
  // Each size is built once and then shared by all benchmarks and repetitions. The map is static,
  // so the folders are removed when the program exits normally; std::abort skips that.
  static std::map<int64_t, std::unique_ptr<Fixture>> made;
  // A size not seen before gets an empty slot here, which the next line tells apart from a
  // finished fixture.
  auto& slot = made[n];
  if (slot) return *slot;
  slot = std::make_unique<Fixture>();
  slot->dir = std::filesystem::temp_directory_path() /
              ("zennick-bench-certs-" + std::to_string(getpid()) + "-" + std::to_string(n));
  slot->database = std::move(db::Database::open(slot->dir).value());
  db::Database& d = *slot->database;
  // Held for the whole fill and declared before the transaction, so the transaction ends first,
  // still under the lock. Returning releases it, and the benchmarks can then lock for themselves.
  auto g = d.lock();
  if (!db::migrations::run(g.conn()) || !db::preset_catalogue::seed_preset_types(g.conn()))
    std::abort();
  auto types = db::cert_type_repo::list_cert_types(g.conn()).value();
  // Points into `types`, which therefore has to stay alive and unchanged until the records are
  // written.
  const CertType* idcard = nullptr;
  for (const auto& t : types) {
    if (t.name == "身份证") idcard = &t;
  }
  // All records go into one transaction, so filling 10,000 of them costs one commit.
  auto tx = db::Transaction::begin(g.conn());
  const std::string stamp = util::now_stamp();
  for (int64_t i = 0; i < n; ++i) {
    const std::string id = util::new_uuid();
    std::vector<CertFieldValue> values;
    for (const auto& f : idcard->fields) {
      std::string text = f.field_name + "-" + std::to_string(i);
      // The remainder keeps the last part at four digits for any i: 8999 gives 9999 and 9000
      // starts again at 1000, so every number has 18 characters and the encrypted values stay
      // equally long.
      if (f.is_encrypted)
        text =
            crypto::aes::encrypt("11010519491231" + std::to_string(1000 + i % 9000), kKey).value();
      values.push_back({"", f.id, text, f.is_encrypted});
    }
    // The record goes in before its values, which refer to it by id.
    if (!db::cert_instance_repo::insert_instance(g.conn(), id, idcard->id, "证件", "", stamp) ||
        !db::cert_field_value_repo::insert_field_values(g.conn(), id, values)) {
      std::abort();
    }
  }
  if (!tx.value().commit()) std::abort();
  return *slot;
}

// list_certs as the command runs it, minus the key derivation (its key is given).
void BM_ListCerts(benchmark::State& state) {
  // Fetched before the loop, so building the records is not timed.
  db::Database& d = *fixture(state.range(0)).database;
  for (auto _ : state) {
    std::vector<CertInstance> certs;
    {
      // The lock covers only the read; the values are decrypted after it has been released.
      auto g = d.lock();
      certs =
          std::move(db::cert_instance_repo::list_live_instances(g.conn(), std::nullopt).value());
    }
    for (auto& c : certs) services::certificates::decrypt_field_values(c.field_values, kKey);
    benchmark::DoNotOptimize(certs.data());
  }
  // Counts certificates, not field values, in all three benchmarks, so their items per second can
  // be compared.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The baseline: one joined statement over the same live records and values, every column read.
void BM_SqlPass(benchmark::State& state) {
  db::Database& d = *fixture(state.range(0)).database;
  for (auto _ : state) {
    auto g = d.lock();
    // Prepared in every iteration, so compiling the statement is part of the time. The join
    // repeats the certificate's columns for each value: 1,000 certificates with seven values give
    // 7,000 rows.
    auto stmt = g->prepare(
        "SELECT c.id, c.type_id, t.name, c.name, c.notes, c.is_deleted, c.created_at, "
        "c.updated_at, v.id, v.field_id, v.value_text, v.is_encrypted FROM cert_field_value v "
        "JOIN cert_instance c ON c.id = v.instance_id JOIN cert_type t ON c.type_id = t.id "
        "WHERE c.is_deleted = 0");
    size_t bytes = 0;
    while (stmt.value().step().value()) {
      db::Row row(stmt.value());
      // Columns 5 and 11 are the flags is_deleted and is_encrypted, read as integers; the others
      // are text. These positions and the 12 must follow any change to the column list.
      for (int col = 0; col < 12; ++col) {
        bytes +=
            (col == 5 || col == 11) ? static_cast<size_t>(row.int32(col)) : row.text(col).size();
      }
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The strict baseline: the same record rows and value rows read once each, every column
// looked at in place (no copies, no grouping, no decryption).
void BM_SqlScan(benchmark::State& state) {
  db::Database& d = *fixture(state.range(0)).database;
  for (auto _ : state) {
    auto g = d.lock();
    size_t bytes = 0;
    // Each statement is paired with its number of columns, which must match its SELECT list. For
    // 1,000 certificates this reads 1,000 and then 7,000 rows. The second has no is_deleted
    // filter, but the fixture deletes nothing, so it covers the same values.
    for (const auto& [sql, columns] : std::initializer_list<std::pair<const char*, int>>{
             {"SELECT c.id, c.type_id, t.name, c.name, c.notes, c.is_deleted, c.created_at, "
              "c.updated_at FROM cert_instance c JOIN cert_type t ON c.type_id = t.id WHERE "
              "c.is_deleted = 0",
              8},
             {"SELECT instance_id, id, field_id, value_text, is_encrypted FROM cert_field_value",
              5}}) {
      auto stmt = g->prepare(sql);
      db::Row row(stmt.value());
      while (stmt.value().step().value()) {
        for (int col = 0; col < columns; ++col) bytes += row.text_view(col).size();
      }
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Repetitions make the library compute a median, the aggregate that MedianReporter stores. The
// sizes must match the names that main looks up.
BENCHMARK(BM_ListCerts)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SqlScan)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SqlPass)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Prints the whole set of ratios twice, first from wall time and then from CPU time.
  for (auto* times : {&reporter.real_, &reporter.cpu_}) {
    auto& t = *times;
    const char* clock = times == &reporter.real_ ? "real" : "cpu";
    for (const char* n : {"1000", "10000"}) {
      const std::string list = std::string("BM_ListCerts/") + n;
      for (const char* base : {"BM_SqlScan/", "BM_SqlPass/"}) {
        const std::string pass = std::string(base) + n;
        // A --benchmark_filter can leave a benchmark out. Checking first also matters because
        // operator[] on a missing name would insert a zero and print a meaningless ratio.
        if (t.count(list) && t.count(pass)) {
          // Character 6 of the name tells the baselines apart: S in "BM_SqlScan/", P in
          // "BM_SqlPass/".
          std::printf("[%s] list_certs / %s at %s records: %.2fx  (goal <= 1.5)\n", clock,
                      base[6] == 'S' ? "two-scan read" : "joined single pass", n,
                      t[list] / t[pass]);
        }
      }
    }
    // Ten times the records would give exactly 10 if the cost were linear, so the goal of 12
    // leaves some room for growth beyond that.
    if (t.count("BM_ListCerts/1000") && t.count("BM_ListCerts/10000")) {
      std::printf("[%s] list_certs t(10k) / t(1k): %.2f  (goal <= 12)\n", clock,
                  t["BM_ListCerts/10000"] / t["BM_ListCerts/1000"]);
    }
    // The same growth for the plain reads, to show how much of the listing's growth is already in
    // the SQL.
    for (const char* base : {"BM_SqlScan", "BM_SqlPass"}) {
      const std::string small = std::string(base) + "/1000", large = std::string(base) + "/10000";
      if (t.count(small) && t.count(large)) {
        std::printf("[%s] %s t(10k) / t(1k): %.2f\n", clock, base, t[large] / t[small]);
      }
    }
  }
  benchmark::Shutdown();
  return 0;
}
