// Exported résumés are laid out with the fonts the application names, whatever else the machine
// has: the same résumé exported under three different desktop font set-ups (a bare machine with
// no fonts at all, this machine's own, and one whose sans-serif is another Chinese typeface)
// gives the same pages, words, positions and embedded fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "pdf_probe.hpp"
#include "support/ctl_session.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::CtlSession;
using testing_support::TempDir;

// Sets an environment variable for the children started while it lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct Export {
  int pages;
  std::vector<pdf_probe::Word> words;
  std::vector<std::string> fonts;
};

// Exports a two-page résumé with a runner whose desktop fontconfig file is `fontconfig_file`
// (none: the machine's own).
Export export_with(const fs::path& root, const std::optional<fs::path>& fontconfig_file) {
  ScopedEnv env("FONTCONFIG_FILE", fontconfig_file
                                       ? std::optional<std::string>(fontconfig_file->string())
                                       : std::nullopt);
  const fs::path desktop = root / "desktop";
  fs::create_directories(desktop);
  CtlSession ctl(root / "data", {"--desktop-dir", desktop.string()});
  const json r =
      ctl.ok("create_resume", {{"title", "李四 Li Si 的简历"}, {"templateId", "classic"}});
  int section = 0;
  for (const json& block : r["blocks"]) {
    std::string text;
    for (int line = 1; line <= 8; ++line) {
      text += "第" + std::to_string(section * 8 + line) +
              "行：Designed the 数据同步模块 with C++20, 性能提升 35%；负责评审与发布。\n";
    }
    ctl.ok("update_resume_block", {{"blockId", block["id"]}, {"content", text}});
    ++section;
  }
  const fs::path pdf = ctl.ok("export_resume_as_pdf", {{"resumeId", r["id"]}}).get<std::string>();
  Export out{pdf_probe::pages(pdf), pdf_probe::words(pdf), {}};
  for (const auto& font : pdf_probe::fonts(pdf)) {
    // Subset names carry a random six-letter tag before '+'.
    const auto plus = font.name.find('+');
    out.fonts.push_back(plus == std::string::npos ? font.name : font.name.substr(plus + 1));
  }
  std::sort(out.fonts.begin(), out.fonts.end());
  return out;
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path) << text;
}

TEST(PdfFonts, SameDocumentWhateverFontsTheDesktopHas) {
  TempDir tmp;
  // A machine with no fonts: a configuration that names no font folder at all.
  const fs::path bare = tmp / "bare.conf";
  write_file(bare, R"(<?xml version="1.0"?><fontconfig><cachedir>)" + (tmp / "cache").string() +
                       "</cachedir></fontconfig>");
  // A desktop whose sans-serif is another Chinese typeface (the first of the CJK font packages
  // the set-up installs for the recognition test documents).
  const fs::path other = tmp / "other.conf";
  write_file(other, R"(<?xml version="1.0"?><fontconfig>
      <dir>/usr/share/fonts/truetype/wqy</dir>
      <dir>/usr/share/fonts/truetype/arphic</dir>
      <cachedir>)" + (tmp / "cache").string() +
                        R"(</cachedir>
      <alias><family>sans-serif</family><prefer><family>WenQuanYi Zen Hei</family></prefer></alias>
    </fontconfig>)");

  const Export own = export_with(tmp / "own", std::nullopt);
  EXPECT_EQ(own.pages, 2);
  ASSERT_FALSE(own.fonts.empty());
  for (const std::string& font : own.fonts) {
    EXPECT_TRUE(font.starts_with("NotoSansCJK")) << font;
  }
  for (const auto& [name, conf] : {std::pair{"bare", bare}, std::pair{"other", other}}) {
    SCOPED_TRACE(name);
    const Export e = export_with(tmp / name, conf);
    EXPECT_EQ(e.pages, own.pages);
    EXPECT_EQ(e.fonts, own.fonts);
    ASSERT_EQ(e.words.size(), own.words.size());
    for (size_t i = 0; i < e.words.size(); ++i) {
      EXPECT_EQ(e.words[i].text, own.words[i].text);
      EXPECT_EQ(e.words[i].page, own.words[i].page);
      EXPECT_NEAR(e.words[i].y_min, own.words[i].y_min, 0.01) << e.words[i].text;
    }
  }
}

}  // namespace
