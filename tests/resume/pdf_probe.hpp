#pragma once
// Reading exported PDF files back with poppler's command-line tools, as a reader's viewer would:
// the extracted text, the embedded fonts, the page count and where each word sits.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace pdf_probe {

// stdout of `command` run by the shell; every path in it comes from a test's own folder.
inline std::string run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return {};
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0;) out.append(buf, n);
  return out;
}

inline std::string quoted(const std::filesystem::path& p) {
  return "'" + p.string() + "'";
}

// The text of pages first..last (1-based; 0 means the document's end).
inline std::string text(const std::filesystem::path& pdf, int first = 1, int last = 0) {
  std::string cmd = "pdftotext -enc UTF-8 -f " + std::to_string(first);
  if (last > 0) cmd += " -l " + std::to_string(last);
  return run(cmd + " " + quoted(pdf) + " - 2>/dev/null");
}

inline int pages(const std::filesystem::path& pdf) {
  std::smatch m;
  const std::string info = run("pdfinfo " + quoted(pdf) + " 2>/dev/null");
  return std::regex_search(info, m, std::regex(R"(Pages:\s+(\d+))")) ? std::stoi(m[1]) : -1;
}

struct Font {
  std::string name;
  bool embedded = false;
  bool subset = false;
  bool unicode = false;
};

// One entry per font of pdffonts' table.
inline std::vector<Font> fonts(const std::filesystem::path& pdf) {
  std::istringstream lines(run("pdffonts " + quoted(pdf) + " 2>/dev/null"));
  std::vector<Font> out;
  std::string line;
  int row = 0;
  while (std::getline(lines, line)) {
    if (row++ < 2) continue;  // header and rule
    // name type [type…] encoding emb sub uni object ID: the flags are the 5th..3rd from the end.
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.size() < 7) continue;
    const size_t n = w.size();
    out.push_back(Font{w[0], w[n - 5] == "yes", w[n - 4] == "yes", w[n - 3] == "yes"});
  }
  return out;
}

struct Word {
  int page;
  double y_min, y_max;
  std::string text;
};

// Every word with its page and vertical extent (points from the page top).
inline std::vector<Word> words(const std::filesystem::path& pdf) {
  std::istringstream lines(run("pdftotext -bbox -enc UTF-8 " + quoted(pdf) + " - 2>/dev/null"));
  const std::regex page_re("<page ");
  const std::regex word_re(
      R"re(<word xMin="[^"]+" yMin="([^"]+)" xMax="[^"]+" yMax="([^"]+)">(.*)</word>)re");
  std::vector<Word> out;
  int page = 0;
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, page_re)) ++page;
    if (std::regex_search(line, m, word_re)) {
      out.push_back(Word{page, std::stod(m[1]), std::stod(m[2]), m[3]});
    }
  }
  return out;
}

}  // namespace pdf_probe
