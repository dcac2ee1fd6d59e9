// The flat scan of a 12-megapixel photo (4000×3000, a card in perspective) made by zennick-scan
// as the application runs it, against the picture helper decoding the same photo for its
// thumbnail; the copy PDF of two card scans against a one-page résumé PDF. Prints the ratios of
// the medians; times depend on the machine, so name its CPU (lscpu) with them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

#include "common/median_reporter.hpp"
#include "document_photo.hpp"
#include "export/cert_copy.hpp"
#include "export/resume_pdf.hpp"
#include "images/picture_decoder.hpp"
#include "images/scan_maker.hpp"

namespace {

// The build folder is fixed at compile time, and both helper programs are looked up in it, so they
// have to be built before this runs.
const std::filesystem::path kBuild = ZENNICK_BUILD_DIR;

// Made on the first call and kept, so the scan and the thumbnail decode work on the very same
// bytes. 4000 × 3000 is 12,000,000 pixels.
const std::vector<uint8_t>& photo() {
  static const auto made =
      scan_tests::photograph(scan_tests::projected(1.5, 15, -20, 6), {4000, 3000}).jpeg;
  return made;
}

// One scan, made on first use and kept as input for the copy PDF.
const images::MadeScan& scan() {
  static const images::MadeScan made =
      images::make_scan({kBuild / "zennick-scan", {}}, photo(), {}).value();
  return made;
}

void BM_Scan12MP(benchmark::State& state) {
  const images::Scanner scanner{kBuild / "zennick-scan", {}};
  for (auto _ : state) {
    auto made = images::make_scan(scanner, photo(), {});
    // Marks the benchmark as failed with the helper's message, so a failed call does not pass as a
    // fast one.
    if (!made) state.SkipWithError(made.error().text.c_str());
  }
}

// The baseline for the scan: same photo, different helper.
void BM_Thumbnail12MP(benchmark::State& state) {
  const images::PictureDecoder decoder{kBuild / "zennick-picture", {}};
  for (auto _ : state) {
    auto decoded = images::decode_picture(decoder, photo());
    if (!decoded) state.SkipWithError(decoded.error().text.c_str());
  }
}

void BM_CopyPdf(benchmark::State& state) {
  exporting::CopyPicture p;
  p.jpeg = scan().scan.bytes;
  p.width = scan().scan.width;
  p.height = scan().scan.height;
  // Turns the scan's size in pixels into the size in millimetres at which it is placed.
  const auto size = exporting::card_size(p.width, p.height);
  p.width_mm = size.width_mm;
  p.height_mm = size.height_mm;
  // The same scan stands in for both sides of the card, so the PDF carries two pictures.
  const std::vector<exporting::CopyPicture> sides{p, p};
  // Built once from fixed text, outside the loop, so every iteration renders the same mark.
  const std::string mark =
      exporting::watermark_text("仅供招商银行开户使用，他用无效", "2026-12-18");
  for (auto _ : state) benchmark::DoNotOptimize(exporting::render_copy_pdf(sides, mark));
}

void BM_ResumePdf(benchmark::State& state) {
  Resume r;
  r.title = "简历";
  // Four short blocks of the same type, differing only in id and title number.
  for (int i = 0; i < 4; ++i) {
    ResumeBlock b;
    b.id = std::to_string(i);
    b.block_type = "custom";
    b.title = "经历 " + std::to_string(i);
    b.content_json = R"({"text":"2019-2023 某某大学 计算机科学与技术 学士"})";
    r.blocks.push_back(b);
  }
  for (auto _ : state) benchmark::DoNotOptimize(exporting::render_resume_pdf(r));
}

// The function names serve as lookup keys in main, so renaming one means changing it there too.
BENCHMARK(BM_Scan12MP)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Thumbnail12MP)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CopyPdf)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ResumePdf)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // By default the library's CPU time is that of the benchmark's own thread, so work done in
  // another process or thread shows only in the "real" ratios.
  for (auto* times : {&reporter.real_, &reporter.cpu_}) {
    auto& t = *times;
    const char* clock = times == &reporter.real_ ? "real" : "cpu";
    // Each ratio needs both of its benchmarks; if a filter left one out, the line is dropped.
    if (t.count("BM_Scan12MP") && t.count("BM_Thumbnail12MP")) {
      std::printf("[%s] scan of a 12 MP photo / its thumbnail decode: %.2fx (scan %.0f ms)\n",
                  clock, t["BM_Scan12MP"] / t["BM_Thumbnail12MP"], t["BM_Scan12MP"]);
    }
    if (t.count("BM_CopyPdf") && t.count("BM_ResumePdf")) {
      std::printf("[%s] copy PDF / résumé PDF: %.2fx (copy %.0f ms)\n", clock,
                  t["BM_CopyPdf"] / t["BM_ResumePdf"], t["BM_CopyPdf"]);
    }
  }
  benchmark::Shutdown();
  return 0;
}
