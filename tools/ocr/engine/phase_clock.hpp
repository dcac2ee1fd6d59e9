#pragma once
// CPU time spent per phase of one recognition, for measuring where it goes
// (zennick-ocr --set timing=1 prints it on standard error).
#include <sys/resource.h>

#include <ctime>
#include <map>
#include <string>
#include <utility>

namespace zennick_ocr {

class PhaseClock {
 public:
  // Adds the CPU time spent while a Scope lives to its phase; a null clock measures nothing.
  class Scope {
   public:
    Scope(PhaseClock* clock, std::string phase) : clock_(clock), phase_(std::move(phase)) {
      if (clock_) start_ = now();
    }
    ~Scope() {
      if (clock_) clock_->add(phase_, now() - start_);
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    PhaseClock* clock_;
    std::string phase_;
    double start_ = 0;
  };

  void add(const std::string& phase, double seconds) {
    auto& p = phases_[phase];
    p.seconds += seconds;
    ++p.count;
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    p.peak_kib = u.ru_maxrss;
  }

  struct Phase {
    double seconds = 0;
    int count = 0;
    long peak_kib = 0;  // the process's peak RSS when the phase last ended
  };
  const std::map<std::string, Phase>& phases() const { return phases_; }

  // CPU time of the whole process (user + system), in seconds.
  static double now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }

 private:
  std::map<std::string, Phase> phases_;
};

}  // namespace zennick_ocr
