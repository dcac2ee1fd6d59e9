// Export and restore of a data folder with 1,000 certificates and 200 images, with the backup
// key derivation on its own, against baselines measured in the same run:
//   - the data key's PBKDF2 derivation (what every certificate command already pays);
//   - copying the same data raw: the database file plus the image files, read and written.
// Prints one JSON line: times in ms (medians), sizes in bytes.
//   bench_backup [--runs N] [--certs N] [--images N] [--image-kib N]
#include <sodium.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "app/dispatch.hpp"
#include "app/startup.hpp"
#include "backup/kdf.hpp"
#include "crypto/aes.hpp"
#include "crypto/key_derive.hpp"
#include "crypto/key_mgr.hpp"
#include "db/user_repo.hpp"
#include "util/ids.hpp"

namespace fs = std::filesystem;

namespace {

// Reads the steady clock, so setting the system time during a run cannot bend a result. Only the
// difference between two calls means anything.
double now_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
// CPU time of the whole process, summed over its threads. Work spread over several threads can
// therefore show more CPU time than wall time, which is why the backup key derivation is timed on
// both clocks.
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Takes a copy, so the caller's samples keep their run order. For an even count this is the upper
// of the two middle values: with 4 runs it picks index 2, the third smallest. The vector must hold
// at least one value.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Each call gets its own folder below `dir`, so the source and every restore target are separate
// installations. Any failure ends the program, so callers need no check.
app::Context start(const fs::path& dir) {
  auto started = app::start_up({dir / "data", dir / "Desktop", dir / "none", ""});
  if (!started) {
    std::fprintf(stderr, "start-up failed: %s\n", started.error().text.c_str());
    std::exit(1);
  }
  auto& ctx = started.value();
  // The guard is a temporary that ends with the condition, so the database is no longer locked
  // when the context is moved out below.
  if (!db::user_repo::save_user(ctx.database->lock().conn(), {"bench-account", "13800000000", ""}))
    std::exit(1);
  return std::move(started).value();
}

// Unlike assert, this also runs its argument in release builds, which matters because the calls
// passed in do the actual inserts.
void must(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench setup failed: %s\n", what);
    std::exit(1);
  }
}

// Certificates of the identity-card preset (its number encrypted) and images of random bytes
// (as incompressible as photos) with small thumbnails and recognised text.
void fill(app::Context& ctx, int certs, int images, size_t image_bytes) {
  auto key = crypto::key_mgr::get_encryption_key(ctx.database->lock().conn());
  must(key.ok(), "key");
  // Runs before the guard is taken below, so the command is dispatched while this function holds
  // no lock on the database.
  auto types = app::dispatch(ctx, "list_cert_types", nlohmann::json::object());
  // The first listed type supplies both the type id and the fields filled below. This is a
  // reference into `types`, which has to outlive the loop.
  const auto& type = types->value[0];
  // A fixed seed gives the same image bytes on every run of the program.
  std::mt19937 rng(1);
  auto guard = ctx.database->lock();
  // One transaction around all the inserts, so the setup pays for a single commit instead of one
  // per row.
  must(guard->exec_batch("BEGIN").ok(), "begin");
  std::vector<std::string> ids;
  for (int i = 0; i < certs; ++i) {
    const std::string id = util::new_uuid();
    ids.push_back(id);
    must(guard
             ->execute(
                 "INSERT INTO cert_instance (id, type_id, name, notes, created_at, "
                 "updated_at) VALUES (?1, ?2, ?3, '', 's', 's')",
                 {std::string_view(id), std::string_view(type["id"].get_ref<const std::string&>()),
                  std::string_view("证件 " + std::to_string(i))})
             .ok(),
         "cert");
    for (const auto& f : type["fields"]) {
      const bool enc = f["isEncrypted"].get<bool>();
      std::string value = "值 " + std::to_string(i) + " " + f["fieldName"].get<std::string>();
      // Encrypted fields get an 18-character number instead of the text: 14 fixed digits plus 1000
      // + i, so record 0 ends in 1000 and record 999 in 1999. From record 9000 on it grows to 19.
      if (enc)
        value =
            crypto::aes::encrypt("11010119900101" + std::to_string(1000 + i), key.value()).value();
      const std::string vid = util::new_uuid();
      must(guard
               ->execute("INSERT INTO cert_field_value (id, instance_id, field_id, value_text, "
                         "is_encrypted) VALUES (?1, ?2, ?3, ?4, ?5)",
                         {std::string_view(vid), std::string_view(id),
                          std::string_view(f["id"].get_ref<const std::string&>()),
                          std::string_view(value), int64_t{enc}})
               .ok(),
           "value");
    }
  }
  const fs::path dir = ctx.paths.data_dir / "images";
  fs::create_directories(dir);
  std::vector<char> bytes(image_bytes);
  for (int i = 0; i < images; ++i) {
    // Refilled for each image, so no two pictures share content that could be stored or compressed
    // once.
    for (char& b : bytes) b = static_cast<char>(rng());
    const std::string name = "images/" + std::to_string(i);
    // The stream is a temporary, so the file is flushed and closed when the statement ends.
    std::ofstream(ctx.paths.data_dir / (name + ".img"), std::ios::binary)
        .write(bytes.data(), bytes.size());
    // The thumbnail is the first 8,000 bytes of the image buffer, so the buffer must be at least
    // that long; 8 KiB (8,192 bytes) is enough.
    std::ofstream(ctx.paths.data_dir / (name + ".thumb"), std::ios::binary)
        .write(bytes.data(), 8000);
    // Image i belongs to certificate i * 5, wrapped at the number of certificates. With 200 images
    // and 1,000 certificates that is 0, 5, ... 995, each a different one; with 100 certificates
    // image 20 is back at 0.
    must(guard
             ->execute(
                 "INSERT INTO cert_image (id, instance_id, file_path, thumbnail_path, "
                 "ocr_text, sort_order) VALUES (?1, ?2, ?3, ?4, '姓名 张三 公民身份号码', 0)",
                 {std::string_view(util::new_uuid()), std::string_view(ids[i * 5 % ids.size()]),
                  std::string_view(name + ".img"), std::string_view(name + ".thumb")})
             .ok(),
         "image");
  }
  must(guard->exec_batch("COMMIT").ok(), "commit");
}

// Adds up file lengths, not the disk blocks they occupy.
uint64_t tree_bytes(const fs::path& dir) {
  uint64_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) n += e.file_size();
  }
  return n;
}

// Reads every file under `from` and writes it under `to`: the cost of moving the data raw.
void raw_copy(const fs::path& from, const fs::path& to) {
  for (const auto& e : fs::recursive_directory_iterator(from)) {
    const fs::path target = to / fs::relative(e.path(), from);
    if (e.is_directory()) {
      fs::create_directories(target);
    } else if (e.is_regular_file()) {
      // Needed for files directly under `from`: no directory entry has created `to` for them.
      fs::create_directories(target.parent_path());
      std::ifstream in(e.path(), std::ios::binary);
      std::ofstream out(target, std::ios::binary);
      // An empty source leaves the empty file that opening the target created. Nothing is synced,
      // so the time covers handing the data to the system, not its arrival on the disk.
      out << in.rdbuf();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3, certs = 1000, images = 200, image_kib = 200;
  // Arguments are read in pairs. A last flag without a value is ignored, and an unknown flag is
  // skipped together with its value.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const int v = std::atoi(argv[i + 1]);
    if (flag == "--runs")
      runs = v;
    else if (flag == "--certs")
      certs = v;
    else if (flag == "--images")
      images = v;
    else if (flag == "--image-kib")
      image_kib = v;
  }
  // A return of 1 means the library was already initialised, so only negative values are failures.
  if (sodium_init() < 0) return 1;
  const fs::path root = fs::temp_directory_path() / ("zennick-bench-backup-" + util::new_uuid());
  fs::create_directories(root);

  app::Context source = start(root / "source");
  // The cast comes before the multiplication, so the product is computed as size_t; as int it
  // would overflow from 2,097,152 KiB.
  fill(source, certs, images, size_t(image_kib) * 1024);
  const std::string password = "bench-backup-password";

  std::vector<double> kdf, kdf_cpu, pbkdf2, export_ms, restore_ms, copy_ms;
  uint64_t file_size = 0;
  for (int r = 0; r < runs; ++r) {
    // Backup key derivation alone, wall and CPU time.
    backup::kdf::Keys keys;
    // Both derivations below use this same salt and password.
    std::vector<uint8_t> salt(16, 7);
    double t0 = now_ms(), c0 = cpu_ms();
    must(backup::kdf::derive({reinterpret_cast<const uint8_t*>(password.data()), password.size()},
                             std::span<const uint8_t, 16>(salt.data(), 16), backup::kdf::kDefault,
                             keys)
             .ok(),
         "kdf");
    kdf.push_back(now_ms() - t0);
    kdf_cpu.push_back(cpu_ms() - c0);
    t0 = now_ms();
    (void)crypto::key_derive::derive_key(password, std::span<const uint8_t>(salt));
    pbkdf2.push_back(now_ms() - t0);

    t0 = now_ms();
    auto path = app::dispatch(source, "export_backup", {{"password", password}});
    export_ms.push_back(now_ms() - t0);
    // Checked after the clock has been read, here and for the restore, so the checks are not part
    // of the times.
    must(path && path->ok, "export");
    const std::string file = path->value.get<std::string>();
    file_size = fs::file_size(file);

    // A new installation for every run, so each restore begins from the same state. Its start-up
    // stays outside the timing.
    app::Context target = start(root / ("target" + std::to_string(r)));
    t0 = now_ms();
    auto restored = app::dispatch(target, "import_backup",
                                  {{"path", file}, {"password", password}, {"mode", "replace"}});
    restore_ms.push_back(now_ms() - t0);
    must(restored && restored->ok, "restore");
    fs::remove(file);

    t0 = now_ms();
    raw_copy(source.paths.data_dir, root / ("copy" + std::to_string(r)));
    copy_ms.push_back(now_ms() - t0);
  }
  {
    // Moves the write-ahead log into the database file and empties it, so pages are not counted
    // twice in the raw size. The block releases the lock before the folder is measured.
    auto guard = source.database->lock();
    (void)guard->exec_batch("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  const uint64_t raw_size = tree_bytes(source.paths.data_dir);
  std::printf(
      "{\"certs\":%d,\"images\":%d,\"image_kib\":%d,\"runs\":%d,\"kdf_ms\":%.1f,"
      "\"kdf_cpu_ms\":%.1f,\"pbkdf2_ms\":%.1f,\"export_ms\":%.1f,\"restore_ms\":%.1f,"
      "\"raw_copy_ms\":%.1f,\"file_bytes\":%llu,\"raw_bytes\":%llu}\n",
      certs, images, image_kib, runs, median(kdf), median(kdf_cpu), median(pbkdf2),
      median(export_ms), median(restore_ms), median(copy_ms),
      static_cast<unsigned long long>(file_size), static_cast<unsigned long long>(raw_size));
  std::error_code ec;
  // The error_code overload does not throw, so a failed clean-up cannot spoil a run whose result
  // is already printed.
  fs::remove_all(root, ec);
  return 0;
}
