/*
 * Ties each setting's name to a field of Settings, so that text of the form name=value can change
 * it and a listing can show it. One table drives both directions: apply_setting looks an entry up
 * by name and calls its set function, while describe_settings walks the table and calls each show
 * function. The entries are built by two helpers, one for plain values and one for a pair of named
 * alternatives, from small accessors that return a reference to the field. The field's own type
 * decides how text is parsed and printed.
 */
#include "settings.hpp"

#include <charconv>
#include <sstream>
#include <type_traits>

namespace zennick_ocr {
namespace {

// Parses text by the type of the field. Returns false for text that does not fit, and then leaves
// `out` as it was, so a rejected setting keeps its earlier value.
template <typename T>
bool read_value(std::string_view text, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    if (text != "0" && text != "1") return false;
    out = text == "1";
    return true;
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::filesystem::path>) {
    // Any text is accepted here, including an empty one, which clears the field.
    out = std::string(text);
    return true;
  } else {
    T value{};
    // from_chars ignores the locale and skips no leading spaces. It may stop early without an
    // error, so the end is compared too: "960px" parses 960 but is refused, and so is "0.5" for a
    // whole-number field, where parsing stops at the point.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    out = value;
    return true;
  }
}

// The counterpart of read_value for the listing. The bracketed words stand in for an empty value
// on display only; given back as a setting, they would be stored as literal text.
template <typename T>
std::string show_value(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "1" : "0";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return value.empty() ? "(none)" : value;
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    return value.empty() ? "(beside the program)" : value.string();
  } else {
    std::ostringstream out;
    out << value;
    return out.str();
  }
}

// A setting held in the field `get` returns.
template <typename Get>
SettingEntry value(std::string_view name, std::string_view meaning, Get get) {
  using T = std::remove_reference_t<decltype(get(std::declval<Settings&>()))>;
  // T is deduced from the accessor, so a field whose type changes is parsed and shown accordingly
  // without touching its table row. The accessor takes a mutable Settings, hence the const_cast in
  // the show function; this is sound only while accessors do nothing but return the field, because
  // describe_settings passes a const object.
  return {name, meaning,
          [get](Settings& s, std::string_view text) { return read_value<T>(text, get(s)); },
          [get](const Settings& s) { return show_value<T>(get(const_cast<Settings&>(s))); }};
}

// A switch between two named ways of doing one thing: `on` sets the field, `off` clears it.
template <typename Get>
SettingEntry choice(std::string_view name, std::string_view meaning, Get get, std::string_view on,
                    std::string_view off) {
  // The lambdas keep `on` and `off` as views, not copies, so both must outlive the table; string
  // literals do.
  return {name, meaning,
          [get, on, off](Settings& s, std::string_view text) {
            // Only the two words count, not 0 or 1: "conv=opencv" clears the field, "conv=0" is
            // refused and changes nothing.
            if (text != on && text != off) return false;
            get(s) = text == on;
            return true;
          },
          [get, on, off](const Settings& s) {
            return std::string(get(const_cast<Settings&>(s)) ? on : off);
          }};
}

// The explicit auto& return matters: it hands out the field itself, so the same accessor serves
// reading and writing. As a macro it also takes nested paths such as detector.max_side.
#define FIELD(path)           \
  [](Settings & s) -> auto& { \
    return s.path;            \
  }

}  // namespace

// To add a setting, add a row here: both parsing and the listing pick it up. The order of the rows
// is the order of the listing, and names must be unique, since apply_setting stops at the first
// match.
const std::vector<SettingEntry>& setting_table() {
  // Built once, on the first call, and shared from then on; callers may keep the reference.
  static const std::vector<SettingEntry> table = {
      value("models", "folder of the prepared models", FIELD(models)),
      value("det_side", "detector input's longer side, in pixels", FIELD(detector.max_side)),
      value("det_thresh", "detector probability that marks a pixel as text",
            FIELD(detector.pixel_threshold)),
      value("box_thresh", "mean detector probability a text region needs",
            FIELD(detector.box_threshold)),
      value("unclip", "how far a detected region grows back to its text's extent",
            FIELD(detector.unclip_ratio)),
      value("same_line", "centres at most this many text heights apart join one line",
            FIELD(assembly.same_line)),
      value("split_gap", "pieces further apart than this many heights stay separate lines",
            FIELD(assembly.split_gap)),
      value("glue_gap", "pieces closer than this many heights join without a space",
            FIELD(assembly.glue_gap)),
      value("min_sharpness", "below this sharpness of the text a photo is called blurred",
            FIELD(quality.min_sharpness)),
      value("min_light", "below this paper brightness (0 to 255) a photo is called too dark",
            FIELD(quality.min_paper_light)),
      value("min_text", "below this text height (pixels at a 1600 side) the document is too small",
            FIELD(quality.min_text_height)),
      value("min_pieces", "fewer pieces read than this: the document is too small",
            FIELD(quality.min_pieces)),
      value("min_mean_conf", "below this mean confidence of the pieces read a photo is blurred",
            FIELD(quality.min_mean_confidence)),
      value("soft_sharpness", "below this sharpness a photo is soft (see min_soft_conf)",
            FIELD(quality.soft_sharpness)),
      value("min_soft_conf", "a soft photo with a piece read less surely than this is blurred",
            FIELD(quality.min_soft_confidence)),
      value("doc_fraction", "smallest share of the frame a document found may cover",
            FIELD(document_fraction)),
      value("rectify", "find the document in the frame and flatten it", FIELD(rectify)),
      value("even_light", "even out uneven light before detection", FIELD(even_light)),
      value("turns", "turn the page upright by quarter and half turns", FIELD(turns)),
      value("red_margin", "redness (of 255) above which seal ink is taken out; 0 keeps it",
            FIELD(red_margin)),
      value("red_paper", "redness measured against the local paper colour",
            FIELD(red_against_paper)),
      value("min_conf", "pieces read less surely than this are left out", FIELD(min_confidence)),
      value("work_side", "longer side of the prepared view, at most", FIELD(work_side)),
      value("save", "PNG file to write the view the detector read into, with its regions",
            FIELD(save)),
      value("pack_width", "lines up to this wide share recogniser inputs; 0 reads each alone",
            FIELD(pack_width)),
      value("squeeze", "lines up to this many packing widths are narrowed into one input",
            FIELD(squeeze)),
      value("crop_pad", "each line's crop is this share of its height longer at both ends",
            FIELD(crop_pad)),
      choice("conv", "convolutions by oneDNN or OpenCV's own layer", FIELD(onednn), "onednn",
             "opencv"),
      choice("eltwise", "products and sums in plain loops or OpenCV's own layer",
             FIELD(direct_eltwise), "direct", "opencv"),
      choice("fc", "fully connected layers by oneDNN or OpenCV's own layer", FIELD(onednn_fc),
             "onednn", "opencv"),
      value("hand_over", "marked convolution pairs keep oneDNN's blocked layout between them",
            FIELD(hand_over)),
      value("release_between",
            "after each image a kept recogniser frees: 1 rarely used graphs, 2 free heap, 3 both",
            FIELD(release_between)),
      value("timing", "CPU time and peak RSS per phase on standard error", FIELD(timing)),
  };
  return table;
}

#undef FIELD

// Applies one name=value item. False covers a missing equals sign, an unknown name and a value its
// field does not accept alike; in each case the settings are unchanged. When a name is given
// twice, the later item wins.
bool apply_setting(Settings& settings, std::string_view item) {
  const size_t eq = item.find('=');
  if (eq == std::string_view::npos) return false;
  // The split is at the first equals sign, so a value may contain more of them: "save=a=b.png"
  // sets save to "a=b.png".
  const std::string_view name = item.substr(0, eq), text = item.substr(eq + 1);
  for (const SettingEntry& entry : setting_table()) {
    if (entry.name == name) return entry.set(settings, text);
  }
  return false;
}

// One line per setting, with tabs between name, default and meaning.
std::string describe_settings() {
  // The defaults are read from a fresh Settings, so they are not repeated in the table and cannot
  // drift from the fields' initial values.
  const Settings defaults;
  std::ostringstream out;
  for (const SettingEntry& entry : setting_table()) {
    out << entry.name << '\t' << entry.show(defaults) << '\t' << entry.meaning << '\n';
  }
  return out.str();
}

}  // namespace zennick_ocr
