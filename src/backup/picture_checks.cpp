#include "backup/picture_checks.hpp"

#include <string>

#include "images/picture_checks.hpp"

namespace backup::picture_checks {

Status<> check_all(const Contents& contents) {
  for (const CertRow& cert : contents.certs) {
    for (size_t i = 0; i < cert.images.size(); ++i) {
      const ImageRow& image = cert.images[i];
      const std::string where =
          "证件「" + cert.name + "」的第 " + std::to_string(i + 1) + " 张图片";
      if (auto checked = images::check_picture(image.image); !checked) {
        return Error{where + "：" + checked.error().text};
      }
      if (image.thumbnail.empty()) continue;  // the picture stands in for a missing thumbnail
      if (auto checked = images::check_picture(image.thumbnail); !checked) {
        return Error{where + "的缩略图：" + checked.error().text};
      }
    }
  }
  return Unit{};
}

}  // namespace backup::picture_checks
