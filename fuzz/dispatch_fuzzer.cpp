// One request line as the page or zennickctl sends it, {"command": NAME, "args": {...}}, read
// strictly and dispatched against a scratch database. Every handled call must give exactly one
// reply that can be written back as JSON; every rejection carries one of the fixed prefixes;
// the database stays sound (integrity and foreign keys are checked whenever it is replaced).
//
// Left out: the commands that derive the data key (600000 PBKDF2 rounds, ~1 s here) —
// list_certs, create_cert, update_cert; their argument readers are fuzzed by fuzz_args.
// Neutralised: the recogniser is a program that does not exist, the account service a loopback
// port nobody listens on, the desktop a scratch folder.
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/dispatch.hpp"
#include "app/startup.hpp"
#include "fuzz_check.hpp"
#include "util/strict_json.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kCallsPerDatabase = 2000;

fs::path scratch_root() {
  static const fs::path root = [] {
    std::string tmpl = (fs::temp_directory_path() / "zennick-fuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) fuzz::fail("mkdtemp");
    return fs::path(tmpl);
  }();
  return root;
}

// Checks the database just used, then replaces it with a fresh one so it cannot grow unbounded.
class Scratch {
 public:
  app::Context& context() {
    if (!ctx_ || ++calls_ > kCallsPerDatabase) renew();
    return *ctx_;
  }

 private:
  void check_sound() {
    auto guard = ctx_->database->lock();
    sqlite3* db = guard->raw();
    auto single_text = [&](const char* sql) {
      sqlite3_stmt* st = nullptr;
      std::string out;
      if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(st, 0);
        out = t ? reinterpret_cast<const char*>(t) : "";
      }
      sqlite3_finalize(st);
      return out;
    };
    const std::string integrity = single_text("PRAGMA integrity_check");
    FUZZ_CHECK(integrity == "ok", integrity);
    const std::string fk = single_text("PRAGMA foreign_key_check");
    FUZZ_CHECK(fk.empty(), fk);
  }

  void renew() {
    if (ctx_) check_sound();
    ctx_.reset();
    const fs::path dir = scratch_root() / "run";
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir / "desktop");
    fs::create_directories(dir / "tmp");
    setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    app::PlatformPaths paths;
    paths.data_dir = dir / "data";
    paths.desktop_dir = dir / "desktop";
    paths.recogniser = dir / "no-such-recogniser";
    paths.account_base_url = "http://127.0.0.1:9";  // discard port: nothing listens
    auto started = app::start_up(paths);
    if (!started) fuzz::fail("start-up", app::fatal_startup_message(started.error()));
    ctx_ = std::make_unique<app::Context>(std::move(started).value());
    {
      // Durability is not under test here; skipping the syncs makes the fuzzer ten times faster.
      auto guard = ctx_->database->lock();
      sqlite3_exec(guard->raw(), "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    }
    calls_ = 0;
  }

  std::unique_ptr<app::Context> ctx_;
  int calls_ = 0;
};

bool derives_key(std::string_view name) {
  return name == "list_certs" || name == "create_cert" || name == "update_cert";
}

bool has_known_prefix(const std::string& text) {
  for (const char* p : {"数据库错误: ", "加密错误: ", "OCR错误: ", "PDF导出错误: ", "授权错误: ",
                        "未找到: ", "invalid args"}) {
    if (text.rfind(p, 0) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Remove the scratch folder when the fuzzer exits normally (the path is made first, so it
  // outlives the handler).
  scratch_root();
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(scratch_root(), ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  auto parsed =
      util::parse_json_strict(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  const json& req = parsed.value();
  if (!req.is_object() || !req.contains("command") || !req["command"].is_string()) return 0;
  const std::string name = req["command"].get<std::string>();
  if (derives_key(name)) return 0;
  static const json kNoArgs = json::object();
  const json& args = req.contains("args") ? req["args"] : kNoArgs;

  auto reply = app::dispatch(scratch.context(), name, args);
  bool known = false;
  for (auto n : app::command_names()) known = known || n == name;
  FUZZ_CHECK(reply.has_value() == known, name);
  if (!reply) return 0;

  // The bridge writes the reply as JSON; it must not contain text that cannot be encoded.
  std::string written;
  try {
    written = reply->value.dump();
  } catch (const nlohmann::json::exception& e) {
    fuzz::fail("reply cannot be written as JSON", e.what());
  }
  if (!reply->ok) {
    FUZZ_CHECK(reply->value.is_string(), written);
    FUZZ_CHECK(has_known_prefix(reply->value.get<std::string>()), written);
  }
  return 0;
}
