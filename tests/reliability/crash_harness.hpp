#pragma once
// Repeatedly starts zennickctl on one database, feeds it certificate writes (create_cert,
// update_cert, delete_cert) and résumé section edits, and kills it with SIGKILL at random
// moments. After every kill the file must open and pass integrity_check, every certificate of
// the test type must hold exactly one complete generation of its name, notes and values (the
// last acknowledged one or one whose reply the kill cut off), every encrypted value must
// decrypt, and nothing an acknowledged call wrote may be missing.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace reliability {

struct CrashRunOptions {
  int kills = 15;
  uint32_t seed = 1;
};

struct CrashRunReport {
  int kills = 0;
  int calls_sent = 0;
  int calls_acked = 0;
  int in_flight_applied = 0;  // cut-off calls whose write had committed before the kill
  int in_flight_lost = 0;     // cut-off calls whose write had not committed (allowed)
  int certificates_checked = 0;
  int values_decrypted = 0;
  double seconds = 0;
  std::vector<std::string> violations;
};

CrashRunReport run_crash_safety(const std::filesystem::path& data_dir,
                                const CrashRunOptions& options);

// One line, "crash-safety kills=... violations=...", read by bench/run.
std::string summary_line(const CrashRunReport& report);

}  // namespace reliability
