/*
 * Walks the certificates' pictures in order and stops at the first one refused. check_all() tests
 * the picture and its thumbnail itself, then leaves the scan, corners, rotation and side to
 * scan_problem(), whose messages are fragments that read on from the prefix naming the certificate
 * and picture.
 */
#include "backup/picture_checks.hpp"

#include <optional>
#include <string>

#include "images/picture_checks.hpp"
#include "images/scan_maker.hpp"

namespace backup::picture_checks {
namespace {

// Why the scan and what it was made with cannot be taken, or nothing.
std::optional<std::string> scan_problem(const ImageRow& image) {
  // Both present or both absent passes; one without the other is refused, so the block below can
  // test the two together.
  if (image.scan.empty() != image.scan_thumbnail.empty()) {
    return "的扫描件不完整（扫描件与其缩略图须同时存在）";
  }
  if (!image.scan.empty()) {
    if (auto checked = images::check_picture(image.scan); !checked) {
      return "的扫描件：" + checked.error().text;
    }
    if (auto checked = images::check_picture(image.scan_thumbnail); !checked) {
      return "的扫描件缩略图：" + checked.error().text;
    }
  }
  if (!image.corners.empty()) {
    ImageCorners four{};
    if (image.corners.size() == 4) {
      for (size_t i = 0; i < 4; ++i) four[i] = {image.corners[i].x, image.corners[i].y};
    }
    // The count is tested first, so usable_corners() never sees the zero-filled array left by a
    // wrong count. No corners at all is valid.
    if (image.corners.size() != 4 || !images::usable_corners(four)) return "的四个角位置无效";
  }
  if (!images::usable_rotation(image.rotation)) {
    return "的旋转角度无效（" + std::to_string(image.rotation) + "）";
  }
  if (!images::usable_side(image.side)) return "的正反面标记无效";
  return std::nullopt;
}

}  // namespace

Status<> check_all(const Contents& contents) {
  for (const CertRow& cert : contents.certs) {
    for (size_t i = 0; i < cert.images.size(); ++i) {
      const ImageRow& image = cert.images[i];
      // Positions are counted from 1 for the reader: index 2 is reported as picture 3.
      const std::string where =
          "证件「" + cert.name + "」的第 " + std::to_string(i + 1) + " 张图片";
      if (auto checked = images::check_picture(image.image); !checked) {
        return Error{where + "：" + checked.error().text};
      }
      if (!image.thumbnail.empty()) {  // the picture stands in for a missing thumbnail
        if (auto checked = images::check_picture(image.thumbnail); !checked) {
          return Error{where + "的缩略图：" + checked.error().text};
        }
      }
      if (auto problem = scan_problem(image)) return Error{where + *problem};
    }
  }
  return Unit{};
}

}  // namespace backup::picture_checks
