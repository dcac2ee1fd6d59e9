/*
 * Each probe runs one of poppler's command-line tools on the PDF and turns its result into plain
 * values. Sizes and text are parsed from what the tool prints, while pictures and rendered pages
 * are written into work_dir under fixed names and read back from there. The caller must supply an
 * existing directory, since whatever already bears those names in it is taken for a result. The
 * tools' error messages are discarded, so a run that produces nothing shows up only as an empty
 * result.
 */
#include "copy_probe.hpp"

#include <algorithm>
#include <fstream>
#include <regex>

#include "../resume/pdf_probe.hpp"

namespace copy_probe {
namespace {

std::vector<uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::optional<std::pair<double, double>> page_size(const std::filesystem::path& pdf) {
  std::smatch m;
  const std::string info = pdf_probe::run("pdfinfo " + pdf_probe::quoted(pdf) + " 2>/dev/null");
  if (!std::regex_search(info, m, std::regex(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)"))) {
    return std::nullopt;
  }
  return std::pair{std::stod(m[1]), std::stod(m[2])};
}

std::vector<std::pair<double, double>> page_sizes(const std::filesystem::path& pdf) {
  const std::string info =
      pdf_probe::run("pdfinfo -f 1 -l 1000 " + pdf_probe::quoted(pdf) + " 2>/dev/null");
  // With a page range, pdfinfo puts the page number between "Page" and "size:", so this pattern
  // differs from the single-page one.
  const std::regex line(R"(Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts)");
  std::vector<std::pair<double, double>> out;
  for (auto it = std::sregex_iterator(info.begin(), info.end(), line); it != std::sregex_iterator();
       ++it) {
    out.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
  }
  return out;
}

std::string text(const std::filesystem::path& pdf) {
  // In the order drawn: the slanted rows of the watermark would otherwise be cut into pieces.
  return pdf_probe::run("pdftotext -raw -enc UTF-8 " + pdf_probe::quoted(pdf) + " - 2>/dev/null");
}

std::vector<std::vector<uint8_t>> embedded_jpegs(const std::filesystem::path& pdf,
                                                 const std::filesystem::path& work_dir) {
  const auto prefix = work_dir / "embedded";
  pdf_probe::run("pdfimages -j " + pdf_probe::quoted(pdf) + " " + pdf_probe::quoted(prefix) +
                 " 2>/dev/null");
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(work_dir)) {
    if (e.path().filename().string().rfind("embedded", 0) == 0) files.push_back(e.path());
  }
  // Directory order is unspecified; pdfimages pads its numbers with zeros, so sorting by name
  // restores the order of the pictures in the PDF.
  std::sort(files.begin(), files.end());
  std::vector<std::vector<uint8_t>> out;
  for (const auto& f : files) {
    // With -j, pictures not stored as JPEG come out in other formats and are skipped here.
    if (f.extension() == ".jpg") out.push_back(read_file(f));
  }
  return out;
}

std::vector<Box> dark_boxes(const std::filesystem::path& pdf, int page,
                            const std::filesystem::path& work_dir) {
  const auto prefix = work_dir / "page";
  // -singlefile leaves the page number out of the output name, so the result is exactly page.pgm.
  pdf_probe::run("pdftoppm -gray -r 300 -singlefile -f " + std::to_string(page) + " -l " +
                 std::to_string(page) + " " + pdf_probe::quoted(pdf) + " " +
                 pdf_probe::quoted(prefix) + " 2>/dev/null");
  // Binary PGM: "P5\n<w> <h>\n255\n" then the pixels.
  const std::vector<uint8_t> pgm = read_file(work_dir / "page.pgm");
  std::string header(pgm.begin(), pgm.begin() + std::min<size_t>(pgm.size(), 40));
  std::smatch m;
  if (!std::regex_search(header, m, std::regex(R"(^P5\s+(\d+)\s+(\d+)\s+255\s)"))) return {};
  const int w = std::stoi(m[1]), h = std::stoi(m[2]);
  // The pattern ends in a single whitespace byte, so its length is the offset of the first pixel;
  // matching more could swallow pixels that look like whitespace.
  const size_t start = static_cast<size_t>(m.length(0));
  if (pgm.size() < start + static_cast<size_t>(w) * h) return {};
  auto dark = [&](int x, int y) { return pgm[start + static_cast<size_t>(y) * w + x] < 128; };
  // Rows with dark ink, grouped into runs; each run's columns give the box.
  std::vector<Box> boxes;
  const double mm = 25.4 / 300;
  int y = 0;
  // One row without ink closes a box, so pictures side by side merge into one.
  while (y < h) {
    auto row_dark = [&](int yy) {
      for (int x = 0; x < w; ++x)
        if (dark(x, yy)) return true;
      return false;
    };
    if (!row_dark(y)) {
      ++y;
      continue;
    }
    const int top = y;
    int left = w, right = -1;
    while (y < h && row_dark(y)) {
      for (int x = 0; x < w; ++x) {
        if (dark(x, y)) left = std::min(left, x), right = std::max(right, x);
      }
      ++y;
    }
    // right is the last dark column, hence the + 1; y is already one past the last dark row.
    boxes.push_back({left * mm, top * mm, (right - left + 1) * mm, (y - top) * mm});
  }
  return boxes;
}

}  // namespace copy_probe
