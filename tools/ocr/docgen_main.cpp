// zennick-ocr-docgen --out DIR --count N [--seed S] [--kind scan|photo|hard] [--condition C]
// Renders N document images of the preset certificate types and identity card backs (labelled lines
// with known values, several fonts and text sizes, separators after the labels or none, English
// labels beside some Chinese ones, values right after their labels or in a column, tinted and noisy
// backgrounds, slight rotation, some with a photo box or a red seal; PNG and JPEG) and writes
// DIR/manifest.jsonl, one line per image:
// {"file": NAME, "type": TYPE NAME, "fields": [[FIELD NAME, VALUE], ...]}. Needs no display.
//
// --kind photo: each document is photographed as a phone would on a table: a textured
// background, the card covering 45-80% of a 1600x1200 frame in perspective (sometimes turned
// by a quarter or half turn), uneven light, a shadow band, a glare spot, slight blur, JPEG at
// quality 70-90.
//
// --kind hard: 12-megapixel photos taken from afar under one hard condition each (sheet,
// turned, shake, dim in turn, or the one --condition names; see hard_photograph); the manifest
// line names it: {"file": ..., "condition": NAME}.
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "doc_samples.hpp"

namespace {

using docgen::pick;
using docgen::Rng;

// Families of the Debian font packages the project lists; fontconfig substitutes a missing one.
constexpr const char* kFontFamilies[] = {"WenQuanYi Micro Hei", "WenQuanYi Zen Hei",
                                         "AR PL UMing CN", "AR PL UKai CN"};
// What printed documents put between a label and its value.
constexpr const char* kSeparators[] = {"", "", "：", ":", " :"};

struct Style {
  const char* font;
  const char* separator;
  bool english_labels;  // "Name 姓名" on some documents
  int font_px;
  double rotation_deg;
  double noise_sigma;
  double bg[3];
  double label[3];
  bool aligned_values;  // values in one column, or right after their labels
  bool seal;
  bool jpeg;
};

double uniform(Rng& rng, double lo, double hi) {
  return lo + (hi - lo) * static_cast<double>(pick(rng, 0, 1000000)) / 1e6;
}

Style random_style(Rng& rng) {
  Style s{};
  s.font = kFontFamilies[pick(rng, 0, std::size(kFontFamilies) - 1)];
  s.separator = kSeparators[pick(rng, 0, std::size(kSeparators) - 1)];
  s.english_labels = pick(rng, 0, 3) == 0;
  const int sizes[] = {22, 26, 30, 36, 44};
  s.font_px = sizes[pick(rng, 0, 4)];
  s.rotation_deg = uniform(rng, -1.5, 1.5);
  s.noise_sigma = uniform(rng, 2.0, 14.0);
  const double tint = uniform(rng, 0.86, 1.0);
  s.bg[0] = tint;
  s.bg[1] = std::min(1.0, tint + uniform(rng, -0.04, 0.06));
  s.bg[2] = std::min(1.0, tint + uniform(rng, -0.06, 0.08));
  if (pick(rng, 0, 1)) {  // blue-grey labels, as identity cards print them
    s.label[0] = 0.15, s.label[1] = 0.3, s.label[2] = 0.55;
  }
  s.aligned_values = pick(rng, 0, 1) == 1;
  s.seal = pick(rng, 0, 2) == 0;
  s.jpeg = pick(rng, 0, 1) == 1;
  return s;
}

struct Layout {
  PangoLayout* layout;
  int width, height;
};

const char* g_font_family = kFontFamilies[0];  // of the document being drawn

Layout text_layout(cairo_t* cr, const std::string& text, int px, bool bold = false) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, g_font_family);
  pango_font_description_set_absolute_size(font, px * PANGO_SCALE);
  if (bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text.c_str(), -1);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  return {layout, w, h};
}

void draw_text(cairo_t* cr, const std::string& text, int px, double x, double y, const double* rgb,
               bool bold = false) {
  Layout l = text_layout(cr, text, px, bold);
  cairo_set_source_rgb(cr, rgb[0], rgb[1], rgb[2]);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, l.layout);
  g_object_unref(l.layout);
}

// Red seal: a ring with a star and an arc of text, drawn over whatever lies beneath.
void draw_seal(cairo_t* cr, double cx, double cy, double r) {
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);  // ink: text beneath stays dark
  cairo_set_source_rgba(cr, 0.9, 0.15, 0.15, 0.85);
  cairo_set_line_width(cr, r * 0.06);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  cairo_stroke(cr);
  for (int i = 0; i < 5; ++i) {  // star
    const double a = -M_PI / 2 + i * 4 * M_PI / 5;
    if (i == 0)
      cairo_move_to(cr, cx + r * 0.3 * std::cos(a), cy + r * 0.3 * std::sin(a));
    else
      cairo_line_to(cr, cx + r * 0.3 * std::cos(a), cy + r * 0.3 * std::sin(a));
  }
  cairo_close_path(cr);
  cairo_fill(cr);
  const char* chars[] = {"证", "件", "专", "用", "章"};
  const int px = static_cast<int>(r * 0.32);
  for (int i = 0; i < 5; ++i) {
    const double a = -M_PI * 0.85 + i * M_PI * 0.7 / 4;
    Layout l = text_layout(cr, chars[i], px);
    cairo_save(cr);
    cairo_translate(cr, cx + r * 0.72 * std::cos(a), cy + r * 0.72 * std::sin(a));
    cairo_rotate(cr, a + M_PI / 2);
    cairo_move_to(cr, -l.width / 2.0, -l.height / 2.0);
    pango_cairo_show_layout(cr, l.layout);
    cairo_restore(cr);
    g_object_unref(l.layout);
  }
  cairo_restore(cr);
}

void draw_photo(cairo_t* cr, double x, double y, double w, double h) {
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0.78, 0.8, 0.84);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.35, 0.33, 0.32);
  cairo_arc(cr, x + w / 2, y + h * 0.38, w * 0.22, 0, 2 * M_PI);  // head
  cairo_fill(cr);
  cairo_arc(cr, x + w / 2, y + h * 1.02, w * 0.42, M_PI, 2 * M_PI);  // shoulders
  cairo_fill(cr);
  cairo_restore(cr);
}

struct CairoDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// Cairo's premultiplied ARGB to an OpenCV BGR image, adding Gaussian noise on the way.
cv::Mat to_mat(cairo_surface_t* surface, double sigma, Rng& rng) {
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  cv::Mat out(h, w, CV_8UC3);
  std::normal_distribution<double> noise(0.0, sigma);
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    auto* dst = out.ptr<cv::Vec3b>(y);
    for (int x = 0; x < w; ++x) {
      const uint32_t p = row[x];
      const int c[3] = {int(p & 0xFF), int((p >> 8) & 0xFF), int((p >> 16) & 0xFF)};
      const double n = noise(rng);
      for (int k = 0; k < 3; ++k) {
        dst[x][k] = static_cast<uchar>(std::clamp(static_cast<int>(std::lround(c[k] + n)), 0, 255));
      }
    }
  }
  return out;
}

// The flat document photographed on a table (see the top of this file).
cv::Mat photograph(const cv::Mat& doc, Rng& rng) {
  const cv::Size frame(1600, 1200);
  // Table: a base colour with wood-like streaks and fine grain.
  const double base[3] = {uniform(rng, 40, 170), uniform(rng, 40, 150), uniform(rng, 30, 140)};
  cv::Mat table(frame, CV_32FC3, cv::Scalar(base[0], base[1], base[2]));
  cv::Mat streaks(1, frame.height, CV_32F);
  cv::randn(streaks, 0, uniform(rng, 4, 18));
  cv::GaussianBlur(streaks, streaks, cv::Size(0, 0), uniform(rng, 1, 6));
  for (int y = 0; y < frame.height; ++y) table.row(y) += cv::Scalar::all(streaks.at<float>(0, y));
  cv::Mat grain(frame, CV_32FC3);
  cv::randn(grain, 0, uniform(rng, 3, 12));
  table += grain;

  // The card: 45-80% of the frame's width (or height when turned), tilted in perspective.
  const int quarter = pick(rng, 0, 9) < 7 ? 0 : static_cast<int>(pick(rng, 1, 3));
  cv::Mat card = doc;
  if (quarter == 1) cv::rotate(doc, card, cv::ROTATE_90_CLOCKWISE);
  if (quarter == 2) cv::rotate(doc, card, cv::ROTATE_180);
  if (quarter == 3) cv::rotate(doc, card, cv::ROTATE_90_COUNTERCLOCKWISE);
  const double cover = uniform(rng, 0.45, 0.8);
  const double scale = std::min(cover * frame.width / card.cols, 0.92 * frame.height / card.rows);
  const double cw = card.cols * scale, ch = card.rows * scale;
  const double cx = frame.width / 2.0 + uniform(rng, -0.5, 0.5) * (frame.width - cw) * 0.8;
  const double cy = frame.height / 2.0 + uniform(rng, -0.5, 0.5) * (frame.height - ch) * 0.6;
  const double angle = uniform(rng, -12, 12) * M_PI / 180;
  const double squeeze = uniform(rng, 0.0, 0.12);  // the far edge shorter: the camera leans
  const bool far_top = pick(rng, 0, 1) == 1;
  cv::Point2f dst[4];
  const double corners[4][2] = {
      {-cw / 2, -ch / 2}, {cw / 2, -ch / 2}, {cw / 2, ch / 2}, {-cw / 2, ch / 2}};
  for (int i = 0; i < 4; ++i) {
    double x = corners[i][0], y = corners[i][1];
    const bool far = far_top ? y < 0 : y > 0;
    if (far) x *= 1 - squeeze;
    x += uniform(rng, -0.02, 0.02) * cw;
    y += uniform(rng, -0.02, 0.02) * ch;
    dst[i] = cv::Point2f(static_cast<float>(cx + x * std::cos(angle) - y * std::sin(angle)),
                         static_cast<float>(cy + x * std::sin(angle) + y * std::cos(angle)));
  }
  const float w = static_cast<float>(card.cols), h = static_cast<float>(card.rows);
  const cv::Point2f src[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  const cv::Mat m = cv::getPerspectiveTransform(src, dst);
  cv::Mat card_f, warped, mask;
  card.convertTo(card_f, CV_32FC3);
  cv::warpPerspective(card_f, warped, m, frame, cv::INTER_AREA, cv::BORDER_CONSTANT);
  cv::warpPerspective(cv::Mat(card.size(), CV_32F, cv::Scalar(1)), mask, m, frame, cv::INTER_LINEAR,
                      cv::BORDER_CONSTANT);
  cv::Mat mask3;
  cv::merge(std::vector<cv::Mat>{mask, mask, mask}, mask3);
  cv::Mat photo = warped.mul(mask3) + table.mul(cv::Scalar::all(1) - mask3);

  // Light: a slope across the frame, a soft shadow band, a glare spot.
  cv::Mat light(frame, CV_32F);
  const double lx = uniform(rng, -1, 1), ly = uniform(rng, -1, 1),
               strength = uniform(rng, 0.1, 0.4);
  const double band_angle = uniform(rng, 0, M_PI), band_at = uniform(rng, -0.4, 0.4);
  const double band_width = uniform(rng, 0.05, 0.2),
               band_depth = pick(rng, 0, 2) ? uniform(rng, 0.2, 0.5) : 0;
  const double gx = uniform(rng, 0.2, 0.8), gy = uniform(rng, 0.2, 0.8),
               gr = uniform(rng, 0.04, 0.12);
  const double glare = pick(rng, 0, 2) ? uniform(rng, 60, 160) : 0;
  cv::Mat glare_map(frame, CV_32F);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const double u = double(x) / frame.width - 0.5, v = double(y) / frame.height - 0.5;
      double l = 1 - strength * (0.5 + 0.5 * (lx * u + ly * v));
      const double d = u * std::cos(band_angle) + v * std::sin(band_angle) - band_at;
      l *= 1 - band_depth * std::exp(-d * d / (2 * band_width * band_width));
      light.at<float>(y, x) = static_cast<float>(l);
      const double gd2 = (u + 0.5 - gx) * (u + 0.5 - gx) + (v + 0.5 - gy) * (v + 0.5 - gy);
      glare_map.at<float>(y, x) = static_cast<float>(glare * std::exp(-gd2 / (2 * gr * gr)));
    }
  }
  cv::Mat light3, glare3;
  cv::merge(std::vector<cv::Mat>{light, light, light}, light3);
  cv::merge(std::vector<cv::Mat>{glare_map, glare_map, glare_map}, glare3);
  photo = photo.mul(light3) + glare3;
  cv::GaussianBlur(photo, photo, cv::Size(0, 0), uniform(rng, 0.5, 1.6));
  cv::Mat sensor(frame, CV_32FC3);
  cv::randn(sensor, 0, uniform(rng, 2, 6));
  photo += sensor;
  cv::Mat out;
  photo.convertTo(out, CV_8UC3);
  return out;
}

// The conditions of the hard photos, one per image in turn (or the one --condition names).
constexpr const char* kHardConditions[] = {"sheet", "turned", "shake", "dim"};

// Printed text that belongs to no certificate: notices, manuals, recipes, textbooks.
constexpr const char* kSheetText[] = {
    "关于召开第三季度工作会议的通知",
    "各部门：请于本周五下午两点在三楼会议室参加例会。",
    "会议议程包括上半年工作总结、下半年计划安排及预算调整。",
    "请各部门负责人提前准备汇报材料，时间控制在十分钟以内。",
    "Please bring your laptop and the printed agenda.",
    "The meeting will start at 2:00 pm in Room 305.",
    "产品使用说明：首次使用前请将电池充满电，约需三小时。",
    "长按电源键三秒开机，指示灯亮起表示设备已开启。",
    "Keep the device away from water and direct sunlight.",
    "保修期为十二个月，自购买之日起计算。",
    "客服电话 400-820-1234 工作时间 9:00-18:00",
    "番茄炒蛋：鸡蛋三个，番茄两个，盐少许，糖一小勺。",
    "先将鸡蛋打散炒至凝固盛出，再炒番茄出汁后倒回鸡蛋。",
    "Add salt and sugar to taste, then serve hot with rice.",
    "本周天气晴转多云，最高气温二十六度，最低气温十八度。",
    "图书馆开放时间为每天上午八点至晚上十点。",
    "Library books may be renewed twice online.",
    "第二章 数据结构与算法基础",
    "线性表是最常用且最简单的一种数据结构。",
    "栈和队列是操作受限的线性表，队列先进先出。",
    "Chapter 3: Sorting and Searching",
    "订单 20230517 共 3 件商品 合计 268.00 元",
    "小区停车场将于下月起实行新的收费标准。",
    "社区活动中心周六上午举办亲子阅读活动，欢迎参加。",
};

// A sheet of unrelated printed text, `size` pixels, its text `px` pixels high.
cv::Mat render_sheet(cv::Size size, int px, Rng& rng) {
  std::unique_ptr<cairo_surface_t, CairoDeleter> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.width, size.height));
  std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
  const double paper = uniform(rng, 0.9, 0.99);
  cairo_set_source_rgb(cr.get(), paper, paper, std::min(1.0, paper + 0.01));
  cairo_paint(cr.get());
  g_font_family = kFontFamilies[pick(rng, 0, std::size(kFontFamilies) - 1)];
  const double ink[3] = {0.08, 0.08, 0.08};
  const int margin = px * 3;
  // Sentences run on as paragraphs, wrapped at the margins, until the page is full.
  PangoLayout* layout = pango_cairo_create_layout(cr.get());
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, g_font_family);
  pango_font_description_set_absolute_size(font, px * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_width(layout, (size.width - 2 * margin) * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_spacing(layout, static_cast<int>(px * uniform(rng, 0.5, 1.0) * PANGO_SCALE));
  std::string text;
  size_t next = static_cast<size_t>(pick(rng, 0, std::size(kSheetText) - 1));
  for (int sentences = 0; sentences < 200; ++sentences) {
    const std::string longer = text +
                               (text.empty()           ? ""
                                : pick(rng, 0, 3) == 0 ? "\n"
                                                       : " ") +
                               kSheetText[next++ % std::size(kSheetText)];
    pango_layout_set_text(layout, longer.c_str(), -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    if (h > size.height - 2 * margin) break;
    text = longer;
  }
  pango_layout_set_text(layout, text.c_str(), -1);
  cairo_set_source_rgb(cr.get(), ink[0], ink[1], ink[2]);
  cairo_move_to(cr.get(), margin, margin);
  pango_cairo_show_layout(cr.get(), layout);
  g_object_unref(layout);
  return to_mat(surface.get(), 1.0, rng);
}

// `image` (8-bit BGR) warped into `photo` (float BGR) by `m`, covering what lies beneath.
void lay_down(cv::Mat& photo, const cv::Mat& image, const cv::Mat& m) {
  cv::Mat image_f, warped, mask;
  image.convertTo(image_f, CV_32FC3);
  cv::warpPerspective(image_f, warped, m, photo.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  cv::warpPerspective(cv::Mat(image.size(), CV_32F, cv::Scalar(1)), mask, m, photo.size(),
                      cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  cv::Mat mask3;
  cv::merge(std::vector<cv::Mat>{mask, mask, mask}, mask3);
  photo = warped.mul(mask3) + photo.mul(cv::Scalar::all(1) - mask3);
}

// The corners of a w × h picture centred at (cx, cy), rolled by `angle` and leaning (`squeeze`:
// the far edge that much shorter).
std::array<cv::Point2f, 4> placed(double w, double h, double cx, double cy, double angle,
                                  double squeeze, Rng& rng) {
  const bool far_top = pick(rng, 0, 1) == 1;
  const double corners[4][2] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
  std::array<cv::Point2f, 4> dst;
  for (int i = 0; i < 4; ++i) {
    double x = corners[i][0], y = corners[i][1];
    if (far_top ? y < 0 : y > 0) x *= 1 - squeeze;
    x += uniform(rng, -0.015, 0.015) * w;
    y += uniform(rng, -0.015, 0.015) * h;
    dst[i] = cv::Point2f(static_cast<float>(cx + x * std::cos(angle) - y * std::sin(angle)),
                         static_cast<float>(cy + x * std::sin(angle) + y * std::cos(angle)));
  }
  return dst;
}

cv::Mat placement(const cv::Mat& image, const std::array<cv::Point2f, 4>& dst) {
  const float w = static_cast<float>(image.cols), h = static_cast<float>(image.rows);
  const cv::Point2f src[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  return cv::getPerspectiveTransform(src, dst.data());
}

// The flat document (text `text_px` high) photographed by a phone at 12 megapixels from afar:
// the card covers 30-55% of the frame's width, leaning up to 18%, rolled up to 20 degrees, JPEG
// 70-85 (in render). The condition adds one hardship:
//   sheet   a sheet of unrelated printed text beside the card or partly under it (every other
//           one with the card turned as in "turned");
//   turned  a quarter or half turn plus a roll of 20-30 degrees;
//   shake   horizontal hand-shake blur of a sixth to half a text height (6-35 pixels);
//   dim     little light, the camera's gain and heavy noise.
cv::Mat hard_photograph(const cv::Mat& doc, int text_px, const std::string& condition, Rng& rng) {
  const cv::Size frame(4032, 3024);
  const double base[3] = {uniform(rng, 40, 170), uniform(rng, 40, 150), uniform(rng, 30, 140)};
  cv::Mat photo(frame, CV_32FC3, cv::Scalar(base[0], base[1], base[2]));
  {
    cv::Mat streaks(1, frame.height / 4, CV_32F);
    cv::randn(streaks, 0, uniform(rng, 4, 18));
    cv::GaussianBlur(streaks, streaks, cv::Size(0, 0), uniform(rng, 1, 6));
    cv::resize(streaks, streaks, cv::Size(frame.height, 1), 0, 0, cv::INTER_LINEAR);
    for (int y = 0; y < frame.height; ++y) photo.row(y) += cv::Scalar::all(streaks.at<float>(0, y));
    cv::Mat grain(frame, CV_32FC3);
    cv::randn(grain, 0, uniform(rng, 3, 10));
    photo += grain;
  }

  const bool sheet = condition == "sheet";
  const bool turned = condition == "turned" || (sheet && pick(rng, 0, 1) == 1);
  const int quarter = turned ? static_cast<int>(pick(rng, 1, 3)) : 0;
  cv::Mat card = doc;
  if (quarter == 1) cv::rotate(doc, card, cv::ROTATE_90_CLOCKWISE);
  if (quarter == 2) cv::rotate(doc, card, cv::ROTATE_180);
  if (quarter == 3) cv::rotate(doc, card, cv::ROTATE_90_COUNTERCLOCKWISE);
  const double cover = uniform(rng, 0.3, 0.55);
  const double scale = std::min(cover * frame.width / card.cols, 0.6 * frame.height / card.rows);
  const double cw = card.cols * scale, ch = card.rows * scale;
  const double roll =
      (turned ? (pick(rng, 0, 1) ? 1 : -1) * uniform(rng, 20, 30) : uniform(rng, -20, 20)) * M_PI /
      180;
  const double squeeze = uniform(rng, 0.0, 0.18);
  // The card's reach from its centre once rolled, so that it stays inside the frame.
  const double reach_x = 0.5 * (cw * std::abs(std::cos(roll)) + ch * std::abs(std::sin(roll)));
  const double reach_y = 0.5 * (cw * std::abs(std::sin(roll)) + ch * std::abs(std::cos(roll)));
  double cx =
      frame.width / 2.0 + uniform(rng, -0.5, 0.5) * std::max(0.0, 0.9 * frame.width - 2 * reach_x);
  const double cy = frame.height / 2.0 +
                    uniform(rng, -0.5, 0.5) * std::max(0.0, 0.9 * frame.height - 2 * reach_y);

  if (sheet) {
    // A portrait sheet about as tall as the frame, its text about the card's size.
    const double sh = uniform(rng, 0.7, 0.95) * frame.height, sw = sh / 1.414;
    const double side = pick(rng, 0, 1) ? 1 : -1;  // the card's side of the frame
    const bool under = pick(rng, 0, 1) == 1;
    cx = frame.width / 2.0 + side * std::max(0.0, frame.width / 2.0 - reach_x - 40);
    const double overlap = under ? uniform(rng, 0.1, 0.3) * 2 * reach_x : 0.0;
    const double scx = under ? cx - side * (reach_x + sw / 2 - overlap)
                             : cx - side * (reach_x + sw / 2 + uniform(rng, 30, 200));
    const int sheet_px = std::max(12, static_cast<int>(text_px * scale * uniform(rng, 0.8, 1.2)));
    // Rendered at a quarter of its size in the frame and scaled up would blur its text: full size.
    const cv::Mat paper =
        render_sheet(cv::Size(static_cast<int>(sw), static_cast<int>(sh)), sheet_px, rng);
    const double sroll = uniform(rng, -8, 8) * M_PI / 180;
    lay_down(photo, paper,
             placement(paper, placed(sw, sh, scx, frame.height / 2.0 + uniform(rng, -60, 60), sroll,
                                     uniform(rng, 0, 0.1), rng)));
  }
  lay_down(photo, card, placement(card, placed(cw, ch, cx, cy, roll, squeeze, rng)));

  // Light: a slope across the frame and a soft shadow band, computed small.
  const cv::Size small(frame.width / 8, frame.height / 8);
  cv::Mat light(small, CV_32F);
  const double lx = uniform(rng, -1, 1), ly = uniform(rng, -1, 1),
               strength = uniform(rng, 0.1, 0.4);
  const double band_angle = uniform(rng, 0, M_PI), band_at = uniform(rng, -0.4, 0.4);
  const double band_width = uniform(rng, 0.05, 0.2),
               band_depth = pick(rng, 0, 2) ? uniform(rng, 0.2, 0.45) : 0;
  for (int y = 0; y < small.height; ++y) {
    for (int x = 0; x < small.width; ++x) {
      const double u = double(x) / small.width - 0.5, v = double(y) / small.height - 0.5;
      double l = 1 - strength * (0.5 + 0.5 * (lx * u + ly * v));
      const double d = u * std::cos(band_angle) + v * std::sin(band_angle) - band_at;
      l *= 1 - band_depth * std::exp(-d * d / (2 * band_width * band_width));
      light.at<float>(y, x) = static_cast<float>(l);
    }
  }
  cv::resize(light, light, frame, 0, 0, cv::INTER_LINEAR);
  cv::Mat light3;
  cv::merge(std::vector<cv::Mat>{light, light, light}, light3);
  photo = photo.mul(light3);
  // A phone lens at 12 megapixels is softer than a pixel.
  cv::GaussianBlur(photo, photo, cv::Size(0, 0), uniform(rng, 0.8, 1.8));

  const double text_in_frame = text_px * scale;
  if (condition == "shake") {
    // The camera moved sideways while the shutter was open: a short line of light.
    const double length = std::max(3.0, uniform(rng, 0.15, 0.5) * text_in_frame);
    const double angle = uniform(rng, -8, 8) * M_PI / 180;
    const int k = static_cast<int>(std::ceil(length)) | 1;
    cv::Mat kernel = cv::Mat::zeros(k, k, CV_32F);
    const cv::Point2f c(static_cast<float>(k) / 2, static_cast<float>(k) / 2),
        d(static_cast<float>(std::cos(angle) * length / 2),
          static_cast<float>(std::sin(angle) * length / 2));
    cv::line(kernel, c - d, c + d, cv::Scalar(1), 1, cv::LINE_AA);
    kernel /= cv::sum(kernel)[0];
    cv::filter2D(photo, photo, -1, kernel);
  }
  cv::Mat sensor(frame, CV_32FC3);
  if (condition == "dim") {
    // Little light, the shot noise of a small sensor, then the camera's gain raises both.
    photo *= uniform(rng, 0.12, 0.35);
    cv::randn(sensor, 0, uniform(rng, 3, 7));
    photo += sensor;
    photo *= uniform(rng, 1.0, 2.6);
  } else {
    cv::randn(sensor, 0, uniform(rng, 2, 6));
    photo += sensor;
  }
  cv::Mat out;
  photo.convertTo(out, CV_8UC3);
  return out;
}

// English labels printed before the Chinese ones on bilingual documents.
const char* english_label(const std::string& label) {
  static const std::pair<const char*, const char*> names[] = {{"姓名", "Name"},
                                                              {"性别", "Sex"},
                                                              {"民族", "Ethnicity"},
                                                              {"出生日期", "Date of birth"},
                                                              {"住址", "Address"},
                                                              {"护照号", "Passport No."},
                                                              {"国籍", "Nationality"},
                                                              {"签发地", "Place of issue"},
                                                              {"有效期", "Valid until"},
                                                              {"学校", "School"},
                                                              {"专业", "Major"},
                                                              {"证书编号", "Certificate No."},
                                                              {"等级", "Level"},
                                                              {"出生", "Birth"},
                                                              {"公民身份号码", "Citizen ID No."},
                                                              {"签发机关", "Issuing authority"},
                                                              {"有效期限", "Period of validity"}};
  for (const auto& [zh, en] : names) {
    if (label == zh) return en;
  }
  return nullptr;
}

// What is made of a rendered document: a flat scan, an ordinary phone photo, or a hard photo
// under one of kHardConditions.
struct Shot {
  enum Kind { kScan, kPhoto, kHard } kind = kScan;
  std::string condition;  // of a hard photo
};

bool render(const docgen::DocSample& doc, const Style& st, const Shot& shot, Rng& rng,
            const std::string& path) {
  const bool photo = shot.kind != Shot::kScan;
  g_font_family = st.font;
  const int px = st.font_px;
  const int line_step = static_cast<int>(px * 1.9);
  const int margin = px * 2;
  const double black[3] = {0.05, 0.05, 0.05};

  // Measure first to size the canvas.
  std::unique_ptr<cairo_surface_t, CairoDeleter> probe(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8));
  std::unique_ptr<cairo_t, CairoDeleter> pcr(cairo_create(probe.get()));
  auto printed = [&](const std::string& label) {
    const char* en = st.english_labels ? english_label(label) : nullptr;
    return (en ? std::string(en) + " " : std::string()) + label + st.separator;
  };
  int label_col = 0, text_width = 0;
  for (const docgen::DocField& f : doc.fields) {
    Layout l = text_layout(pcr.get(), printed(f.label), px);
    label_col = std::max(label_col, l.width);
    g_object_unref(l.layout);
  }
  const int gap = px + static_cast<int>(pick(rng, 0, px));
  for (const docgen::DocField& f : doc.fields) {
    Layout l = text_layout(pcr.get(), printed(f.label), px),
           v = text_layout(pcr.get(), f.value, px);
    const int value_x = st.aligned_values ? label_col + gap : l.width + gap;
    text_width = std::max(text_width, value_x + v.width);
    g_object_unref(l.layout);
    g_object_unref(v.layout);
  }
  Layout title = text_layout(pcr.get(), doc.title, px * 5 / 4, true);
  const int photo_w = doc.has_photo ? px * 6 : 0;
  const int width =
      std::max(title.width, text_width + (photo_w ? px * 4 + photo_w : 0)) + 2 * margin;
  const int height = margin * 2 + line_step * (static_cast<int>(doc.fields.size()) + 2);
  g_object_unref(title.layout);

  std::unique_ptr<cairo_surface_t, CairoDeleter> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
  cairo_set_source_rgb(cr.get(), st.bg[0], st.bg[1], st.bg[2]);
  cairo_paint(cr.get());
  cairo_translate(cr.get(), width / 2.0, height / 2.0);
  cairo_rotate(cr.get(), st.rotation_deg * M_PI / 180.0);
  cairo_translate(cr.get(), -width / 2.0, -height / 2.0);

  Layout t = text_layout(cr.get(), doc.title, px * 5 / 4, true);
  draw_text(cr.get(), doc.title, px * 5 / 4, (width - t.width) / 2.0, margin, black, true);
  g_object_unref(t.layout);
  double y = margin + line_step * 2;
  const double fields_top = y;
  for (const docgen::DocField& f : doc.fields) {
    draw_text(cr.get(), printed(f.label), px, margin, y, st.label);
    Layout l = text_layout(cr.get(), printed(f.label), px);
    const int value_x = margin + (st.aligned_values ? label_col + gap : l.width + gap);
    g_object_unref(l.layout);
    draw_text(cr.get(), f.value, px, value_x, y, black);
    y += line_step;
  }
  if (doc.has_photo) {
    draw_photo(cr.get(), width - margin - photo_w, fields_top, photo_w, photo_w * 1.25);
  }
  if (st.seal) {
    draw_seal(cr.get(), width - margin - px * 3.5, height - margin - px * 2.5, px * 3.2);
  }

  cv::Mat image = to_mat(surface.get(), photo ? 1.0 : st.noise_sigma, rng);
  if (shot.kind == Shot::kHard) {
    image = hard_photograph(image, px, shot.condition, rng);
    const int quality = static_cast<int>(pick(rng, 70, 85));
    return cv::imwrite(path, image, {cv::IMWRITE_JPEG_QUALITY, quality});
  }
  if (photo) image = photograph(image, rng);
  const int quality = static_cast<int>(pick(rng, 70, photo ? 90 : 92));
  return st.jpeg || photo ? cv::imwrite(path, image, {cv::IMWRITE_JPEG_QUALITY, quality})
                          : cv::imwrite(path, image);
}

}  // namespace

int main(int argc, char** argv) {
  std::string out_dir, kind = "scan", condition;
  long count = 0;
  unsigned long long seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--out"))
      out_dir = argv[i + 1];
    else if (!std::strcmp(argv[i], "--count"))
      count = std::stol(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--seed"))
      seed = std::stoull(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--kind"))
      kind = argv[i + 1];
    else if (!std::strcmp(argv[i], "--condition"))
      condition = argv[i + 1];
  }
  const bool known_condition =
      condition.empty() || std::any_of(std::begin(kHardConditions), std::end(kHardConditions),
                                       [&](const char* c) { return condition == c; });
  if (out_dir.empty() || count <= 0 || (kind != "scan" && kind != "photo" && kind != "hard") ||
      !known_condition) {
    std::fprintf(stderr,
                 "usage: zennick-ocr-docgen --out DIR --count N [--seed S] "
                 "[--kind scan|photo|hard] [--condition sheet|turned|shake|dim]\n");
    return 2;
  }
  std::filesystem::create_directories(out_dir);
  std::ofstream manifest(std::filesystem::path(out_dir) / "manifest.jsonl");
  Rng rng(seed);
  for (long i = 0; i < count; ++i) {
    const docgen::DocSample doc =
        docgen::make_sample(rng, static_cast<int>(i % docgen::kSampleKindCount));
    const Style style = random_style(rng);
    Shot shot;
    shot.kind = kind == "hard" ? Shot::kHard : kind == "photo" ? Shot::kPhoto : Shot::kScan;
    if (shot.kind == Shot::kHard) {
      // The conditions take turns; with six document kinds, each meets every kind.
      shot.condition = condition.empty()
                           ? kHardConditions[static_cast<size_t>(i) % std::size(kHardConditions)]
                           : condition;
    }
    char name[64];
    std::snprintf(name, sizeof name, "doc_%04ld.%s", i,
                  style.jpeg || shot.kind != Shot::kScan ? "jpg" : "png");
    if (!render(doc, style, shot, rng, (std::filesystem::path(out_dir) / name).string())) {
      std::fprintf(stderr, "cannot write %s\n", name);
      return 1;
    }
    nlohmann::json fields = nlohmann::json::array();
    for (const docgen::DocField& f : doc.fields) fields.push_back({f.field, f.value});
    nlohmann::json entry{{"file", name}, {"type", doc.type_name}, {"fields", fields}};
    if (!shot.condition.empty()) entry["condition"] = shot.condition;
    manifest << entry.dump() << "\n";
  }
  return manifest.good() ? 0 : 1;
}
