#include "export/document_fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

namespace exporting {
namespace {

// The configuration is built once per process (scanning the collections takes a moment) and
// kept for its whole life; fontconfig configurations are safe to share between threads.
struct PrivateConfig {
  FcConfig* config = nullptr;
  std::string missing;  // the first font file that could not be added
};

PrivateConfig build_config() {
  PrivateConfig built;
  FcConfig* config = FcConfigCreate();
  if (config == nullptr) return PrivateConfig{nullptr, "fontconfig"};
  for (const std::string& file : document_font_files()) {
    if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()))) {
      FcConfigDestroy(config);
      return PrivateConfig{nullptr, file};
    }
  }
  built.config = config;
  return built;
}

const PrivateConfig& private_config() {
  static const PrivateConfig config = build_config();
  return config;
}

}  // namespace

const std::vector<std::string>& document_font_files() {
  static const std::vector<std::string> files{
      "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
      "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
      "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc",
      "/usr/share/fonts/opentype/noto/NotoSerifCJK-Bold.ttc",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
  };
  return files;
}

Result<PangoFontMap*> new_document_font_map() {
  const PrivateConfig& config = private_config();
  if (config.config == nullptr) return Error{"字体文件缺失: " + config.missing};
  PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  if (map == nullptr || !PANGO_IS_FC_FONT_MAP(map)) {
    if (map != nullptr) g_object_unref(map);
    return Error{"pango 不支持 FreeType 字体"};
  }
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config.config);
  return map;
}

}  // namespace exporting
