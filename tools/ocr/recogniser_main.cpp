// zennick-ocr IMAGE: recognises the text of an image file with Tesseract (Simplified Chinese
// and English) and prints one line per text line:
//   text TAB confidence TAB x TAB y TAB width TAB height
// confidence 0.0 to 1.0; the box in thousandths of the image size, origin at the lower-left
// corner, truncated. An image that cannot be read ends with status 1 and a description on
// standard error.
//
// zennick-ocr --set NAME=VALUE ... -- IMAGE changes a setting, for measuring alternatives.
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "line_layout.hpp"
#include "preprocess.hpp"

namespace {

using zennick_ocr::Box;
using zennick_ocr::PixPtr;
using zennick_ocr::TextLine;
using zennick_ocr::Word;

// Tesseract refuses images smaller than this; they cannot hold a readable character anyway.
constexpr int kMinSide = 8;
// Larger images would take minutes and gigabytes; a 48-megapixel photo still passes.
constexpr long long kMaxPixels = 64LL * 1000 * 1000;

struct Settings {
  std::string languages = "chi_sim";  // its Latin letters and digits beat adding eng
  int psm = tesseract::PSM_SINGLE_BLOCK;
  int thresholding = 2;  // Sauvola: keeps coloured labels on tinted, noisy backgrounds
  zennick_ocr::PreprocessRules preprocess;
  int dpi = 300;        // generated and photographed documents carry no trustworthy resolution
  bool invert = false;  // trying white-on-black text doubles the time of doubtful lines
  std::string save;     // when set, the prepared image is written here (for inspection)
  zennick_ocr::LayoutRules layout;
  std::map<std::string, std::string> tesseract_vars;
};

// NAME=VALUE of --set; names not listed here are Tesseract variables.
bool apply_setting(Settings& s, const std::string& item) {
  const size_t eq = item.find('=');
  if (eq == std::string::npos) return false;
  const std::string name = item.substr(0, eq), value = item.substr(eq + 1);
  if (name == "lang")
    s.languages = value;
  else if (name == "psm")
    s.psm = std::stoi(value);
  else if (name == "thresholding")
    s.thresholding = std::stoi(value);
  else if (name == "channel")
    s.preprocess.channel = value;
  else if (name == "max_text")
    s.preprocess.max_text_height = std::stoi(value);
  else if (name == "doubt_conf")
    s.layout.doubtful_confidence = std::stod(value);
  else if (name == "doubt_gap")
    s.layout.doubtful_gap = std::stod(value);
  else if (name == "min_text")
    s.preprocess.min_text_height = std::stoi(value);
  else if (name == "sauvola")
    s.preprocess.sauvola_factor = std::stod(value);
  else if (name == "max_blob")
    s.preprocess.max_blob_height = std::stod(value);
  else if (name == "dpi")
    s.dpi = std::stoi(value);
  else if (name == "invert")
    s.invert = value == "1";
  else if (name == "save")
    s.save = value;
  else if (name == "split_gap")
    s.layout.split_gap = std::stod(value);
  else if (name == "cjk_space")
    s.layout.cjk_space = std::stod(value);
  else
    s.tesseract_vars[name] = value;
  return true;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

// Keeps the text printable on one output line.
std::string clean(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return s;
}

std::string format_confidence(float c) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, c);
  std::string s(buf, ec == std::errc() ? end : buf);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

long long thousandths(long long part, long long whole) {
  return whole > 0 ? part * 1000 / whole : 0;
}

void print_line(const TextLine& line, int width, int height) {
  const Box& b = line.box;
  std::printf("%s\t%s\t%lld\t%lld\t%lld\t%lld\n", line.text.c_str(),
              format_confidence(line.confidence).c_str(), thousandths(b.left, width),
              thousandths(height - b.bottom, height), thousandths(b.right - b.left, width),
              thousandths(b.bottom - b.top, height));
}

int recognise(const char* path, const Settings& settings) {
  setMsgSeverity(L_SEVERITY_NONE);  // our own message replaces Leptonica's
  FILE* file = std::fopen(path, "rb");
  if (!file) return fail(std::string("cannot open image: ") + std::strerror(errno));
  // The header tells the size before any pixel is decoded.
  l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
  if (pixReadHeader(path, &format, &w, &h, &bps, &spp, &cmap) == 0 &&
      static_cast<long long>(w) * h > kMaxPixels) {
    std::fclose(file);
    return fail("image too large: " + std::to_string(w) + "x" + std::to_string(h) + " pixels");
  }
  PixPtr pix(pixReadStream(file, 0));
  std::fclose(file);
  if (!pix) return fail("cannot load image: not a readable PNG, JPEG, TIFF, BMP, GIF or WebP file");
  if (static_cast<long long>(pixGetWidth(pix.get())) * pixGetHeight(pix.get()) > kMaxPixels) {
    return fail("image too large");
  }

  PixPtr grey = zennick_ocr::prepare(pix.get(), settings.preprocess);
  if (!grey) return fail("cannot convert image");
  if (!settings.save.empty()) pixWrite(settings.save.c_str(), grey.get(), IFF_PNG);
  // Boxes are fractions of the image, so the prepared (perhaps scaled) size serves.
  const int width = static_cast<int>(pixGetWidth(grey.get()));
  const int height = static_cast<int>(pixGetHeight(grey.get()));
  pix.reset();

  // Too small to hold a readable character (Tesseract refuses such images): nothing to report.
  if (width < kMinSide || height < kMinSide) return 0;

  tesseract::TessBaseAPI api;
  api.SetVariable("debug_file", "/dev/null");
  if (api.Init(ZENNICK_TESSDATA_DIR, settings.languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
    return fail("cannot load recognition data for " + settings.languages + " from " +
                ZENNICK_TESSDATA_DIR);
  }
  api.SetPageSegMode(static_cast<tesseract::PageSegMode>(settings.psm));
  api.SetVariable("thresholding_method", std::to_string(settings.thresholding).c_str());
  api.SetVariable("tessedit_do_invert", settings.invert ? "1" : "0");
  for (const auto& [name, value] : settings.tesseract_vars) {
    if (!api.SetVariable(name.c_str(), value.c_str())) return fail("unknown setting " + name);
  }
  api.SetImage(grey.get());
  if (settings.dpi > 0) api.SetSourceResolution(settings.dpi);
  if (api.Recognize(nullptr) != 0) return fail("recognition failed");

  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it || it->Empty(tesseract::RIL_WORD)) return 0;
  do {
    std::vector<Word> words;
    while (true) {
      Word word{{}, it->Confidence(tesseract::RIL_WORD), {}};
      std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
      word.text = clean(text.get());
      it->BoundingBox(tesseract::RIL_WORD, &word.box.left, &word.box.top, &word.box.right,
                      &word.box.bottom);
      words.push_back(std::move(word));
      if (it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD)) break;
      if (!it->Next(tesseract::RIL_WORD)) break;
    }
    for (const TextLine& line : zennick_ocr::lay_out_line(words, settings.layout)) {
      print_line(line, width, height);
    }
  } while (it->Next(tesseract::RIL_WORD));
  return std::fflush(stdout) == 0 ? 0 : fail("cannot write the result");
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  const char* path = nullptr;
  if (argc == 2) {
    path = argv[1];  // the one form the application uses: any path, even one starting with "-"
  } else {
    int i = 1;
    for (; i + 1 < argc && std::strcmp(argv[i], "--set") == 0; i += 2) {
      bool applied = false;
      try {
        applied = apply_setting(settings, argv[i + 1]);
      } catch (const std::exception&) {  // a number that does not read
      }
      if (!applied) return fail("bad setting " + std::string(argv[i + 1]));
    }
    if (i + 2 == argc && std::strcmp(argv[i], "--") == 0) path = argv[i + 1];
  }
  if (!path) {
    std::fprintf(stderr, "usage: zennick-ocr IMAGE | zennick-ocr [--set NAME=VALUE]... -- IMAGE\n");
    return 2;
  }
  return recognise(path, settings);
}
