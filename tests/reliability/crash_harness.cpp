/*
 * Drives a child process through streams of edits, kills it at a random moment in each, and
 * compares the database file with a model of what may be there. Each round plans four calls, sends
 * them all at once and notes which replies came back before the kill. The check then demands every
 * acknowledged change, accepts a cut-off call either whole or not at all, and takes the file's
 * state as the model for the next round. Set-up must come first, since it creates the records and
 * reads the key; a listing through the application ends the run.
 */
#include "crash_harness.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#include "crypto/aes.hpp"
#include "crypto/key_mgr.hpp"
#include "ctl_child.hpp"
#include "db/connection.hpp"
#include "support/ctl_session.hpp"

namespace reliability {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kFields = 6;       // every other one encrypted
constexpr int kOpsPerRound = 4;  // the first is always a cheap résumé edit
// Bounds for the random plan: a create is planned only below eight live certificates and a delete
// only above two, so there is nearly always something to update.
constexpr size_t kMaxLive = 8;
constexpr size_t kMinLive = 2;

std::string cert_name(int k) {
  return "c" + std::to_string(k);
}
std::string notes_of(int gen) {
  return "g" + std::to_string(gen);
}
// Non-ASCII on purpose: the cipher works on UTF-8 text.
std::string value_of(int k, int gen, int field) {
  // Certificate, generation and field are all part of the text, so a value left over from another
  // write can be recognised. Field 5 of certificate 3 at generation 2 ends in "3-2-5".
  return "证" + std::to_string(k) + "-" + std::to_string(gen) + "-" + std::to_string(field);
}
std::string block_content(int gen) {
  return "段落 " + std::to_string(gen);
}

// Reads back the number from texts such as "c12", giving 12. A wrong prefix, no digits or any
// other character gives no value.
std::optional<int> number_after(const std::string& text, const std::string& prefix) {
  if (text.rfind(prefix, 0) != 0 || text.size() == prefix.size()) return std::nullopt;
  int n = 0;
  for (size_t i = prefix.size(); i < text.size(); ++i) {
    // The limit is tested before multiplying: n is at most 100000000 here, so the next step
    // reaches at most 1000000009 and still fits an int.
    if (text[i] < '0' || text[i] > '9' || n > 100000000) return std::nullopt;
    n = n * 10 + (text[i] - '0');
  }
  return n;
}

enum class Kind { Create, Update, Delete, Block };
const char* kind_name(Kind k) {
  switch (k) {
    case Kind::Create: return "create_cert";
    case Kind::Update: return "update_cert";
    case Kind::Delete: return "delete_cert";
    case Kind::Block: return "update_resume_block";
  }
  return "";
}

struct Field {
  std::string id;
  bool encrypted;
};

// The model's view of one certificate. Its generation goes up by one with each planned update and
// is written to the notes and to every value.
struct Cert {
  std::string id;
  int gen = 0;
  bool deleted = false;
};

// One planned call. Block edits leave k at -1, and creates and deletes leave gen at 0; line is the
// JSON request as it is sent.
struct Op {
  explicit Op(Kind what) : kind(what) {}
  Kind kind;
  int k = -1;  // certificate number (name "c<k>")
  int gen = 0;
  std::string block;
  std::string line;
};

// Expected duration of each kind of call, learnt from the replies (start-up included in the
// first call of a round).
class Durations {
 public:
  double of(Kind k) const { return est_.at(k); }
  // A moving average, so one slow reply shifts the estimate only partly: 0.5 s followed by a reply
  // in 0.1 s gives 0.35 + 0.03 = 0.38 s.
  void learn(Kind k, double seconds) { est_[k] = 0.7 * est_[k] + 0.3 * seconds; }
  void set(Kind k, double seconds) { est_[k] = seconds; }

 private:
  std::map<Kind, double> est_ = {
      {Kind::Create, 0.5}, {Kind::Update, 0.5}, {Kind::Delete, 0.01}, {Kind::Block, 0.05}};
};

// A read-only view of the database file between runs.
class Sqlite {
 public:
  explicit Sqlite(const fs::path& file) {
    // Opened for writing although only queries are run: a killed writer can leave a journal
    // behind, and SQLite needs write access to roll it back before reading.
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      error_ = db_ ? sqlite3_errmsg(db_) : "cannot open";
    }
  }
  // SQLite can hand out a handle even when opening fails, so it is closed in either case; closing
  // a null handle does nothing.
  ~Sqlite() { sqlite3_close(db_); }
  const std::string& open_error() const { return error_; }

  // Returns the whole result as text. NULL and the empty string both come back as "", and a failed
  // query throws, which the check turns into a violation.
  std::vector<std::vector<std::string>> rows(const std::string& sql,
                                             const std::vector<std::string>& params = {}) {
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    }
    for (size_t i = 0; i < params.size(); ++i) {
      // SQLite numbers parameters from 1, hence i + 1.
      sqlite3_bind_text(st, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const unsigned char* t = sqlite3_column_text(st, c);
        row.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
      }
      out.push_back(std::move(row));
    }
    // The message is copied before the statement is finalized, since it belongs to the connection
    // and later calls may replace it. Finalizing before the throw keeps the statement from
    // leaking.
    const std::string err = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db_);
    sqlite3_finalize(st);
    if (!err.empty()) throw std::runtime_error(sql + ": " + err);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
  std::string error_;
};

class CrashRun {
 public:
  // The seed fixes the random draws, but the moment of a kill also depends on measured call times,
  // so two runs with one seed can differ.
  CrashRun(fs::path dir, const CrashRunOptions& o) : dir_(std::move(dir)), rng_(o.seed) {}

  CrashRunReport run(int kills) {
    const auto start = Clock::now();
    set_up();
    // Stops early at 20 violations. A round must be followed by its check, because the check
    // settles the calls that round left open and the next plan builds on the result.
    for (int i = 0; i < kills && report_.violations.size() < 20; ++i) {
      round();
      ++report_.kills;
      check();
    }
    final_listing();
    report_.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return report_;
  }

 private:
  void violation(std::string what) {
    if (report_.violations.size() < 20) report_.violations.push_back(std::move(what));
  }

  // For set-up only: a failed call throws and ends the run instead of being recorded as a
  // violation, as there would be nothing sound to test.
  static json expect_ok(testing_support::CtlSession& s, const std::string& cmd, const json& args) {
    json r = s.call(cmd, args);
    if (!r.contains("ok")) throw std::runtime_error(cmd + " failed: " + r.dump());
    return r["ok"];
  }

  json values_json(int k, int gen) const {
    json values = json::array();
    for (int i = 0; i < kFields; ++i) {
      values.push_back({{"id", ""},
                        {"fieldId", fields_[i].id},
                        {"valueText", value_of(k, gen, i)},
                        {"isEncrypted", fields_[i].encrypted}});
    }
    return values;
  }

  std::string request(const std::string& cmd, const json& args) const {
    return json{{"command", cmd}, {"args", args}}.dump();
  }

  void set_up() {
    testing_support::CtlSession s(dir_);
    json defs = json::array();
    for (int i = 0; i < kFields; ++i) {
      defs.push_back({{"id", ""},
                      {"fieldName", "字段" + std::to_string(i)},
                      {"fieldType", "text"},
                      {"optionsJson", nullptr},
                      {"sortOrder", i},
                      {"isEncrypted", i % 2 == 1}});
    }
    const json type = expect_ok(s, "create_cert_type", {{"name", "断电测试"}, {"fields", defs}});
    type_id_ = type["id"];
    for (const json& f : type["fields"]) {
      fields_.push_back({f["id"], f["isEncrypted"].get<bool>()});
    }
    // Sorted by sortOrder so that position i in fields_ is the field defined with number i. The
    // expected values are computed from that position, so another order would report false
    // mismatches.
    std::sort(fields_.begin(), fields_.end(), [&](const Field& a, const Field& b) {
      return field_index(type, a.id) < field_index(type, b.id);
    });
    const json resume =
        expect_ok(s, "create_resume", {{"title", "断电测试"}, {"templateId", "classic"}});
    resume_id_ = resume["id"];
    for (const json& b : resume["blocks"]) blocks_[b["id"]] = -1;  // -1: still empty

    for (int i = 0; i < 3; ++i) {
      const int k = next_k_++;
      const auto t0 = Clock::now();
      const json c = expect_ok(s, "create_cert",
                               {{"typeId", type_id_},
                                {"name", cert_name(k)},
                                {"notes", notes_of(0)},
                                {"values", values_json(k, 0)}});
      const double took = std::chrono::duration<double>(Clock::now() - t0).count();
      // Replaces the built-in guess with a measured time; the last of the three creates counts.
      // Updates write the same number of values, so they start from the same estimate.
      durations_.set(Kind::Create, took);
      durations_.set(Kind::Update, took);
      certs_[k] = Cert{c["id"], 0, false};
    }
    // The session ends before this process opens the database itself to fetch the key.
    s.finish();

    // The data key of the test database (nobody signs in: the fallback pass phrase).
    auto database = db::Database::open(dir_);
    if (!database) throw std::runtime_error(database.error().text);
    auto key = crypto::key_mgr::get_encryption_key(database.value()->lock().conn());
    if (!key) throw std::runtime_error(key.error().text);
    key_ = key.value();
  }

  static int field_index(const json& type, const std::string& id) {
    for (const json& f : type["fields"]) {
      if (f["id"] == id) return f["sortOrder"];
    }
    return -1;
  }

  // The list must not be empty, as size() - 1 would wrap around. Callers check the live
  // certificates first, and the block list relies on the new résumé having sections.
  template <class T>
  const T& pick(const std::vector<T>& from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng_)];
  }

  // Plans on copies of the generations and leaves certs_ and blocks_ alone, because none of these
  // calls has happened yet. Only next_k_ moves on at once, so the number of a lost create is never
  // used again.
  std::vector<Op> plan_round() {
    std::vector<Op> ops;
    std::map<int, int> planned_gen;
    std::set<int> deleting;
    std::vector<std::string> block_ids;
    for (const auto& [id, gen] : blocks_) block_ids.push_back(id);
    std::map<std::string, int> block_gen = blocks_;
    auto block_op = [&] {
      Op op{Kind::Block};
      op.block = pick(block_ids);
      op.gen = ++block_gen[op.block];
      op.line = request("update_resume_block",
                        {{"blockId", op.block}, {"content", block_content(op.gen)}});
      return op;
    };
    ops.push_back(block_op());
    while (static_cast<int>(ops.size()) < kOpsPerRound) {
      std::vector<int> live;
      for (const auto& [k, c] : certs_) {
        // Certificates created earlier in this plan are missing from the list, since their ids are
        // known only once a reply arrives. Those already due for deletion are left out so that no
        // later call refers to them.
        if (!c.deleted && !deleting.count(k)) live.push_back(k);
      }
      const int roll = std::uniform_int_distribution<int>(0, 99)(rng_);
      // A branch whose limit fails falls through to the next. With eight live certificates a roll
      // of 5 becomes a delete; with two, a roll of 25 becomes an update. With none, rolls from 20
      // up edit a résumé section.
      if (roll < 20 && live.size() < kMaxLive) {
        Op op{Kind::Create};
        op.k = next_k_++;
        op.line = request("create_cert", {{"typeId", type_id_},
                                          {"name", cert_name(op.k)},
                                          {"notes", notes_of(0)},
                                          {"values", values_json(op.k, 0)}});
        ops.push_back(op);
      } else if (roll < 30 && live.size() > kMinLive) {
        Op op{Kind::Delete};
        op.k = pick(live);
        deleting.insert(op.k);
        op.line = request("delete_cert", {{"id", certs_[op.k].id}});
        ops.push_back(op);
      } else if (roll < 80 && !live.empty()) {
        Op op{Kind::Update};
        op.k = pick(live);
        // The first update of a certificate starts from its confirmed generation and later ones
        // continue from there: at generation 4, two updates in one plan write 5 and 6.
        auto [it, fresh] = planned_gen.try_emplace(op.k, certs_[op.k].gen);
        op.gen = ++it->second;
        op.line = request("update_cert", {{"id", certs_[op.k].id},
                                          {"name", cert_name(op.k)},
                                          {"notes", notes_of(op.gen)},
                                          {"values", values_json(op.k, op.gen)}});
        ops.push_back(op);
      } else {
        ops.push_back(block_op());
      }
    }
    return ops;
  }

  // Runs one stream and kills the runner at a random moment: either anywhere in the stream's
  // expected span, or near the expected end of one certificate call (where its writes happen),
  // measured from the reply to the call before it.
  void round() {
    std::vector<Op> ops = plan_round();
    const auto started = Clock::now();
    CtlChild child(dir_);
    // Everything is sent before any reply is read, so the child goes straight from one call to the
    // next and the kill can land inside any of them.
    for (const Op& op : ops) child.send(op.line);
    report_.calls_sent += static_cast<int>(ops.size());

    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const bool targeted = unit(rng_) < 0.6;
    // Never the first call, because a targeted kill is timed from the reply to the one before it.
    const size_t target = std::uniform_int_distribution<size_t>(1, ops.size() - 1)(rng_);
    double span = startup_;
    for (const Op& op : ops) span += durations_.of(op.kind);
    auto seconds = [](double s) {
      return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    };
    // A targeted kill starts with a distant 60 s deadline that is replaced once the preceding
    // reply is in. Otherwise the moment is uniform over the span: with start-up at 0.05 s and
    // calls of 0.05, 0.5, 0.5 and 0.05 s, a draw of 0.5 gives 0.575 s.
    Clock::time_point kill_at =
        targeted ? started + seconds(60) : started + seconds(unit(rng_) * span);

    acked_.assign(ops.size(), false);
    replies_.assign(ops.size(), json());
    auto previous = started;
    for (size_t i = 0; i < ops.size(); ++i) {
      auto line = child.next_reply(kill_at);
      // No reply by the deadline. The call may still have committed, so it stays unacknowledged
      // rather than being counted as lost.
      if (!line) break;
      const auto now = Clock::now();
      const double took = std::chrono::duration<double>(now - previous).count();
      if (i == 0) {
        // The first reply also covers process start, so the expected block time is taken off. With
        // 0.05 s for both estimates, a reply after 0.2 s gives 0.035 + 0.045 = 0.08 s. The floor
        // at zero keeps a quick reply from giving a negative start-up.
        startup_ = 0.7 * startup_ + 0.3 * std::max(0.0, took - durations_.of(Kind::Block));
      } else {
        durations_.learn(ops[i].kind, took);
      }
      previous = now;
      json reply = json::parse(*line, nullptr, false);
      if (!reply.is_object() || !reply.contains("ok")) {
        violation(std::string(kind_name(ops[i].kind)) + " failed: " + *line);
        break;
      }
      acked_[i] = true;
      replies_[i] = reply["ok"];
      ++report_.calls_acked;
      if (targeted && i + 1 == target) {
        const double expected = durations_.of(ops[target].kind);
        // Aims between 0.8 and 1.1 times the expected duration: for a call of 0.5 s, 0.4 to 0.55 s
        // from now. Replies are still read until then, so the target itself may be acknowledged.
        kill_at = now + seconds(expected * (0.8 + 0.3 * unit(rng_)));
      }
    }
    // The child is killed even when every reply has arrived, so the check never reads the file
    // beside a running writer.
    child.kill_now();
    ops_ = std::move(ops);
  }

  void check() {
    const fs::path file = dir_ / db::kDatabaseFileName;
    Sqlite db(file);
    if (!db.open_error().empty()) return violation("the file does not open: " + db.open_error());
    try {
      // SQLite answers a sound file with the single row "ok"; the foreign key check returns one
      // row per broken reference, so there an empty result is the good one.
      const auto integrity = db.rows("PRAGMA integrity_check");
      if (integrity.size() != 1 || integrity[0][0] != "ok") {
        violation("integrity_check: " + (integrity.empty() ? "" : integrity[0][0]));
      }
      if (!db.rows("PRAGMA foreign_key_check").empty()) violation("foreign_key_check failed");
      check_certs(db);
      check_blocks(db);
    } catch (const std::exception& e) {
      violation(std::string("reading the file after the kill: ") + e.what());
    }
  }

  // Works in three steps: settles the round's calls into what each certificate may hold, compares
  // every row with that, then adopts the file's state. The order matters, as the comparison needs
  // the model from before the adoption.
  void check_certs(Sqlite& db) {
    // What the model allows per certificate: acknowledged state plus any cut-off call.
    std::map<int, std::set<int>> allowed_gens;
    std::map<int, bool> may_be_deleted, may_be_missing;
    for (const auto& [k, c] : certs_) allowed_gens[k] = {c.gen};
    // Replies are read in order, so acknowledged calls come before all unacknowledged ones. An
    // acknowledged call narrows the choice to one generation and a cut-off update adds one: from
    // 4, with 5 acknowledged and 6 cut off, the set becomes {5}, then {5, 6}.
    for (size_t i = 0; i < ops_.size(); ++i) {
      const Op& op = ops_[i];
      if (op.kind == Kind::Block) continue;
      if (acked_[i]) {
        if (op.kind == Kind::Create) certs_[op.k] = Cert{replies_[i]["id"], 0, false};
        if (op.kind == Kind::Update) certs_[op.k].gen = op.gen;
        if (op.kind == Kind::Delete) certs_[op.k].deleted = true;
        allowed_gens[op.k] = {certs_[op.k].gen};
      } else {
        if (op.kind == Kind::Create) {
          allowed_gens[op.k] = {0};
          // A cut-off create may leave no row, but a row that exists must be complete at
          // generation 0.
          may_be_missing[op.k] = true;
        }
        if (op.kind == Kind::Update) allowed_gens[op.k].insert(op.gen);
        if (op.kind == Kind::Delete) may_be_deleted[op.k] = true;
      }
    }

    std::map<int, std::pair<int, bool>> found;  // k -> (gen, deleted)
    for (const auto& row :
         db.rows("SELECT id, name, notes, is_deleted FROM cert_instance WHERE type_id = ?1",
                 {type_id_})) {
      ++report_.certificates_checked;
      const std::string& id = row[0];
      const auto k = number_after(row[1], "c");
      const auto gen = number_after(row[2], "g");
      if (!k || !allowed_gens.count(*k) || !gen) {
        violation("a record nobody wrote: " + row[1] + " / " + row[2]);
        continue;
      }
      if (!allowed_gens[*k].count(*gen)) {
        violation(row[1] + " holds generation " + std::to_string(*gen) +
                  ", neither the acknowledged one nor one in flight");
      }
      // Deleting sets a flag and keeps the row, so a deleted certificate must still be found, with
      // all its values.
      const bool deleted = row[3] != "0";
      const bool acked_deleted = certs_.count(*k) && certs_[*k].deleted;
      // The flag may differ from the acknowledged state only while a delete of this certificate
      // was cut off. An acknowledged delete that has come undone is caught here as well.
      if (deleted != acked_deleted && !may_be_deleted[*k]) {
        violation(row[1] +
                  (deleted ? " is deleted without a delete" : " lost its acknowledged delete"));
      }
      if (certs_.count(*k) && certs_[*k].id != id) violation(row[1] + " changed its id");
      check_values(db, id, *k, *gen, row[1]);
      found[*k] = {*gen, deleted};
      // The reply with the id never arrived, so the id is taken from the row; later rounds then
      // hold the certificate to it.
      if (!certs_.count(*k))
        certs_[*k] = Cert{id, *gen, deleted};  // a cut-off create that committed
    }
    for (const auto& [k, c] : certs_) {
      if (!found.count(k) && !may_be_missing[k])
        violation(cert_name(k) + " was acknowledged and is gone");
    }

    // Count how the kill fell, then adopt what the file holds (all of it checked above).
    for (size_t i = 0; i < ops_.size(); ++i) {
      const Op& op = ops_[i];
      if (acked_[i] || op.kind == Kind::Block) continue;
      const auto f = found.find(op.k);
      // An update counts as applied when the file holds its generation or a later one. With 5 and
      // 6 both cut off, a file at 6 counts both, and a file at 5 counts one applied and one lost.
      // Calls that never began count as lost too.
      const bool applied =
          f != found.end() &&
          (op.kind == Kind::Create || (op.kind == Kind::Update && f->second.first >= op.gen) ||
           (op.kind == Kind::Delete && f->second.second));
      ++(applied ? report_.in_flight_applied : report_.in_flight_lost);
    }
    // Without this, an update that committed before its reply was read would leave the model one
    // generation behind, and the next check could report it as a violation.
    for (const auto& [k, state] : found) {
      certs_[k].gen = state.first;
      certs_[k].deleted = state.second;
    }
  }

  // Shows that a certificate was written as a whole: each field has exactly one value, and all of
  // them belong to the generation named in the notes.
  void check_values(Sqlite& db, const std::string& id, int k, int gen, const std::string& name) {
    const auto values = db.rows(
        "SELECT field_id, value_text, is_encrypted FROM cert_field_value WHERE instance_id = ?1",
        {id});
    if (values.size() != kFields) {
      violation(name + " has " + std::to_string(values.size()) + " values instead of " +
                std::to_string(kFields));
    }
    std::set<std::string> seen;
    for (const auto& v : values) {
      int index = -1;
      for (int i = 0; i < kFields; ++i) {
        if (fields_[i].id == v[0]) index = i;
      }
      // An unknown field stops at the first test; insert reports false when the field has already
      // been seen.
      if (index < 0 || !seen.insert(v[0]).second) {
        violation(name + " has a stray or repeated value for field " + v[0]);
        continue;
      }
      const bool encrypted = v[2] != "0";
      std::string plain = v[1];
      if (encrypted) {
        auto opened = crypto::aes::decrypt(v[1], key_);
        if (!opened) {
          violation(name + ": an encrypted value no longer decrypts: " + opened.error().text);
          continue;
        }
        plain = opened.value();
        ++report_.values_decrypted;
      }
      if (encrypted != fields_[index].encrypted) violation(name + ": encryption flag changed");
      // gen comes from the notes column of the same certificate, so a half-applied update shows up
      // as a field from another generation, whichever side is the newer.
      if (plain != value_of(k, gen, index)) {
        violation(name + " mixes generations: notes say " + std::to_string(gen) + ", field " +
                  std::to_string(index) + " holds " + plain);
      }
    }
  }

  // The same idea as for certificates, but each section is a single row whose content carries the
  // generation.
  void check_blocks(Sqlite& db) {
    std::map<std::string, std::set<int>> allowed;
    for (const auto& [id, gen] : blocks_) allowed[id] = {gen};
    for (size_t i = 0; i < ops_.size(); ++i) {
      const Op& op = ops_[i];
      if (op.kind != Kind::Block) continue;
      if (acked_[i]) {
        blocks_[op.block] = op.gen;
        allowed[op.block] = {op.gen};
      } else {
        allowed[op.block].insert(op.gen);
      }
    }
    for (const auto& row :
         db.rows("SELECT id, content_json FROM resume_block WHERE resume_id = ?1", {resume_id_})) {
      if (!allowed.count(row[0])) {
        violation("a résumé section nobody wrote: " + row[0]);
        continue;
      }
      // Empty content is -1, the state before any edit. Text that does not parse becomes -2, which
      // is in no allowed set and so is always reported.
      const int gen = row[1].empty() ? -1 : number_after(row[1], "段落 ").value_or(-2);
      if (!allowed[row[0]].count(gen)) violation("résumé section " + row[0] + " holds " + row[1]);
      // blocks_ already includes the acknowledged edits, so a higher generation must come from a
      // cut-off one. It is counted once per section however many edits were open, and lost section
      // edits are not counted at all.
      if (gen > blocks_[row[0]]) {
        for (size_t i = 0; i < ops_.size(); ++i) {
          if (!acked_[i] && ops_[i].kind == Kind::Block && ops_[i].block == row[0]) {
            ++report_.in_flight_applied;
            break;
          }
        }
      }
      blocks_[row[0]] = std::max(blocks_[row[0]], gen);
    }
    // The loop above sees only rows that exist, so a vanished section is noticed by the count
    // alone.
    if (db.rows("SELECT id FROM resume_block WHERE resume_id = ?1", {resume_id_}).size() !=
        blocks_.size()) {
      violation("résumé sections were lost");
    }
  }

  // The application itself, after all the kills, still lists every live certificate complete
  // and decrypted.
  void final_listing() {
    testing_support::CtlSession s(dir_);
    const json reply = s.call("list_certs", {{"typeId", type_id_}});
    if (!reply.contains("ok")) return violation("list_certs after the kills: " + reply.dump());
    size_t live = 0;
    // Adds one for each certificate not marked deleted; the listing is expected to leave the
    // deleted ones out.
    for (const auto& [k, c] : certs_) live += !c.deleted;
    if (reply["ok"].size() != live) violation("list_certs shows a different number of records");
    for (const json& cert : reply["ok"]) {
      const auto k = number_after(cert["name"], "c");
      if (!k || !certs_.count(*k)) {
        violation("list_certs shows an unknown record");
        continue;
      }
      for (const json& v : cert["fieldValues"]) {
        bool ok = false;
        for (int i = 0; i < kFields; ++i) {
          // A shown value passes if its field id and its plain text both match the same field at
          // the generation last read from the file.
          ok = ok ||
               (fields_[i].id == v["fieldId"] && v["valueText"] == value_of(*k, certs_[*k].gen, i));
        }
        if (!ok) violation("list_certs shows a wrong value for " + cert["name"].get<std::string>());
      }
    }
    s.finish();
  }

  fs::path dir_;
  std::mt19937 rng_;
  CrashRunReport report_;
  Durations durations_;
  double startup_ = 0.05;
  std::string type_id_, resume_id_;
  std::vector<Field> fields_;
  util::SecretBytes key_;
  // Keyed by certificate number. Deleted certificates stay in, so that later rounds still check
  // their rows.
  std::map<int, Cert> certs_;
  std::map<std::string, int> blocks_;
  int next_k_ = 0;
  // The last round's calls, with acked_ and replies_ in step by index; a reply is filled in only
  // where the call was acknowledged.
  std::vector<Op> ops_;
  std::vector<bool> acked_;
  std::vector<json> replies_;
};

}  // namespace

CrashRunReport run_crash_safety(const fs::path& data_dir, const CrashRunOptions& options) {
  // Each call builds a new run, because the model, the key and the counters belong to one data
  // folder.
  return CrashRun(data_dir, options).run(options.kills);
}

// Gives only the number of violations; their texts stay in the report.
std::string summary_line(const CrashRunReport& r) {
  std::ostringstream out;
  out << "crash-safety kills=" << r.kills << " violations=" << r.violations.size()
      << " calls_sent=" << r.calls_sent << " calls_acked=" << r.calls_acked
      << " in_flight_applied=" << r.in_flight_applied << " in_flight_lost=" << r.in_flight_lost
      << " records_checked=" << r.certificates_checked << " values_decrypted=" << r.values_decrypted
      << " seconds=" << r.seconds;
  return out.str();
}

}  // namespace reliability
