#pragma once
// Reading an exported copy back with poppler's tools: the page size, the text a reader finds,
// the embedded pictures and where the document lands on a page rendered at 300 dpi.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace copy_probe {

struct Box {
  double x_mm, y_mm, width_mm, height_mm;
};

// The page size in points ("Page size: W x H pts").
std::optional<std::pair<double, double>> page_size(const std::filesystem::path& pdf);
// Every page's size in points, in page order.
std::vector<std::pair<double, double>> page_sizes(const std::filesystem::path& pdf);
std::string text(const std::filesystem::path& pdf);
// The JPEG files embedded in the PDF, extracted as they are stored (pdfimages -j).
std::vector<std::vector<uint8_t>> embedded_jpegs(const std::filesystem::path& pdf,
                                                 const std::filesystem::path& work_dir);
// The boxes of dark ink (below 128 of 255, away from white paper) on page `page` rendered at
// 300 dpi in grey, one per separate picture, top to bottom.
std::vector<Box> dark_boxes(const std::filesystem::path& pdf, int page,
                            const std::filesystem::path& work_dir);

}  // namespace copy_probe
