#pragma once
// Console output as usual, plus each benchmark's median real and CPU time per iteration
// (a single run's figure when repetitions are off), so a program can print ratios between
// benchmarks measured in the same run. The machine may be shared; the median shrugs off
// repetitions that lost the processor.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median") {
        // "BM_Name" or, for benchmarks with arguments, "BM_Name/1000".
        const std::string key = r.run_name.args.empty()
                                    ? r.run_name.function_name
                                    : r.run_name.function_name + "/" + r.run_name.args;
        real_[key] = r.GetAdjustedRealTime();
        cpu_[key] = r.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> real_, cpu_;
};

}  // namespace bench
