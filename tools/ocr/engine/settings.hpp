#pragma once
// Everything the recogniser lets a measurement change, with its default; setting_table() names
// each one (zennick-ocr --set NAME=VALUE), says what it means and reads and shows its value.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "detector.hpp"
#include "line_layout.hpp"
#include "quality.hpp"

namespace zennick_ocr {

struct Settings {
  std::filesystem::path models;  // the prepared models' folder
  DetectorRules detector;
  AssemblyRules assembly;
  QualityRules quality;
  // Smallest share of the frame a paper found may cover: a card held at arm's length fills 7% of
  // a 12-megapixel frame.
  double document_fraction = 0.04;
  bool rectify = true;
  bool even_light = false;
  bool turns = true;
  int red_margin = 25;            // red ink (seals) is taken out; 0 keeps it
  bool red_against_paper = true;  // redness measured against the local paper colour
  float min_confidence = 0.5f;    // pieces read less surely are mostly marks, seals and texture
  int work_side = 1600;           // the prepared view's longer side is at most this
  std::string save;               // when set, the view the detector read is written here
  int pack_width = 640;  // lines up to this wide share recogniser inputs; 0 reads each alone
  // Lines up to this many times wider than the packing width are narrowed to it rather than
  // read through a wider graph, whose loading and first pass cost a photo about 0.1 s. On the
  // tuning documents up to 1.5 read the same characters (1.25 also restored a missing space),
  // so the default leaves room for narrower fonts.
  double squeeze = 1.25;
  bool timing = false;         // CPU time per phase on standard error
  float crop_pad = 0.0f;       // each line's crop is this share of its height longer at both ends
  bool onednn = true;          // convolutions computed by oneDNN; OpenCV's own when false
  bool direct_eltwise = true;  // products and sums in plain loops; OpenCV's own when false
  bool onednn_fc = true;       // fully connected layers by oneDNN; OpenCV's own when false
  bool hand_over = true;       // marked convolution pairs keep the blocked layout between them
  // What a kept recogniser (--serve) gives back after each image: 1 the recogniser graphs of
  // rarely used widths, 2 its free heap to the system, 3 both, 0 nothing.
  int release_between = 1;
};

struct SettingEntry {
  std::string_view name;
  std::string_view meaning;
  // False when the value does not read as this setting's kind.
  std::function<bool(Settings&, std::string_view)> set;
  std::function<std::string(const Settings&)> show;
};

// One entry per setting, in the order the help lists them.
const std::vector<SettingEntry>& setting_table();

// Applies "NAME=VALUE"; false for an unknown name or a value that does not read.
bool apply_setting(Settings& settings, std::string_view item);

// The table as text: name, default (from a default Settings), meaning; one line each.
std::string describe_settings();

}  // namespace zennick_ocr
