// A two-page résumé in its template: the preview (layout and both pages as PNG at 96 dpi) and
// the PDF, each against the plain résumé PDF of the same text (the older export) measured in the
// same run. Goals: preview ≤ 300 ms, PDF ≤ 0.5 s. Prints the ratios of the medians and the
// machine's CPU, since the times themselves depend on it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "common/median_reporter.hpp"
#include "export/resume_document.hpp"
#include "export/resume_pdf.hpp"

namespace {

// Only the template id varies between calls, so the templates are measured on identical text.
// BM_Preview insists on exactly two pages, so a change to the amount of text here has to keep that
// length.
exporting::ResumeDocument two_pages(const std::string& template_id) {
  exporting::ResumeDocument doc;
  doc.title = "张三 - 简历";
  doc.name = "张三";
  doc.target_role = "前端工程师";
  doc.contacts = {"13800000000", "北京"};
  doc.links = {{"z@example.com", "mailto:z@example.com"},
               {"github.com/zs", "https://github.com/zs"}};
  doc.style.template_id = template_id;
  const char* titles[] = {"教育背景", "工作经历", "项目经验"};
  for (int s = 0; s < 3; ++s) {
    exporting::DocSection section{.title = titles[s]};
    // The first section gets two entries and the other two get five each: 12 entries, with three
    // bullets each, or 36 bullets in all.
    for (int e = 0; e < (s == 0 ? 2 : 5); ++e) {
      exporting::DocEntry entry{
          "2019.07 – 2022.03", "高级前端工程师", "某某科技有限公司", "北京", {}};
      for (int b = 0; b < 3; ++b) {
        entry.bullets.push_back(
            "负责核心模块的设计与开发，推动性能优化，页面加载时间缩短百分之四十");
      }
      section.entries.push_back(std::move(entry));
    }
    doc.sections.push_back(std::move(section));
  }
  // The last two sections carry running text instead of entries; a newline separates the lines.
  doc.sections.push_back(
      {.title = "技能特长", .text = "TypeScript、React、Node.js\nWebGL、性能优化", .side = true});
  doc.sections.push_back(
      {.title = "自我评价", .text = "认真负责，善于沟通，喜欢把复杂问题讲清楚。"});
  return doc;
}

// The same text as the older export prints it: one plain section per section.
exporting::PrintedResume plain(const exporting::ResumeDocument& doc) {
  // Takes over the name and the sections. Target role, contacts and links are not copied.
  exporting::PrintedResume p{doc.name, {}};
  for (const auto& s : doc.sections) {
    std::string text = s.text;
    for (const auto& e : s.entries) {
      // Each entry becomes one line of role, organisation and dates, followed by one line per
      // bullet.
      text += e.role + " " + e.organisation + " " + e.dates + "\n";
      for (const auto& b : e.bullets) text += "• " + b + "\n";
    }
    p.sections.push_back({s.title, text});
  }
  return p;
}

// The baseline for the ratios in main. The conversion is done before the loop, so only the
// rendering is timed.
void BM_PlainPdf(benchmark::State& state) {
  const auto printed = plain(two_pages("clean"));
  for (auto _ : state) benchmark::DoNotOptimize(exporting::render_pdf(printed));
}

void BM_Preview(benchmark::State& state, const char* template_id) {
  const auto doc = two_pages(template_id);
  for (auto _ : state) {
    // The layout is inside the loop because a preview has to pay for it as well as for the images.
    auto layout = exporting::lay_out(doc);
    if (!layout) state.SkipWithError(layout.error().text.c_str());
    // Guards the premise of the benchmark: with another page count the time would no longer stand
    // for a two-page résumé.
    if (layout.value().page_count() != 2) state.SkipWithError("not two pages");
    benchmark::DoNotOptimize(layout.value().page_pngs(96));
  }
}

// Lays the document out again in each iteration, so the figure is layout plus PDF, not the PDF
// step alone.
void BM_Pdf(benchmark::State& state, const char* template_id) {
  const auto doc = two_pages(template_id);
  for (auto _ : state) {
    auto layout = exporting::lay_out(doc);
    if (!layout) state.SkipWithError(layout.error().text.c_str());
    benchmark::DoNotOptimize(layout.value().pdf());
  }
}

BENCHMARK(BM_PlainPdf)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
// The second argument becomes part of the name, giving "BM_Preview/clean", and the string is
// passed on as the template id. The names must match the list in main.
BENCHMARK_CAPTURE(BM_Preview, clean, "clean")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Preview, sidebar, "sidebar")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Pdf, clean, "clean")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Pdf, classic, "classic")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

std::string cpu_name() {
  // Exists on Linux; where it cannot be opened the loop reads nothing and the fallback is
  // returned.
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    // Skips the colon and the space after it, so "model name : X" gives "X".
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown CPU";
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("CPU: %s\n", cpu_name().c_str());
  auto& t = reporter.real_;
  // Every ratio divides by this baseline, so if a filter left it out none are printed.
  if (t.count("BM_PlainPdf")) {
    const double base = t["BM_PlainPdf"];
    for (const char* name :
         {"BM_Preview/clean", "BM_Preview/sidebar", "BM_Pdf/clean", "BM_Pdf/classic"}) {
      // Checked before the lookup, since operator[] would add a missing name with a time of zero.
      if (!t.count(name)) continue;
      // The times can be printed as ms because every benchmark here is registered with that unit.
      std::printf("%s / plain résumé PDF: %.2fx (%.0f ms; plain %.0f ms)\n", name, t[name] / base,
                  t[name], base);
    }
  }
  benchmark::Shutdown();
  return 0;
}
