// The macOS recognition script: path escaping and the generated text, byte for byte.
#include "ocr/swift_script.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// The third input is two characters, a backslash and a quote, and must become four: the backslash
// doubled, then the quote with a backslash of its own. Escaping quotes first would double that
// added backslash too and give five.
TEST(SwiftScript, EscapesBackslashesThenQuotesAndNothingElse) {
  struct Case {
    std::string in, out;
  };
  // Newlines, dollar signs, backticks and single quotes must pass through unchanged, and an empty
  // path stays empty.
  const Case cases[] = {
      {"/tmp/a.png", "/tmp/a.png"},
      {R"(/tmp/x"y\z/a.png)", R"(/tmp/x\"y\\z/a.png)"},
      {R"(\")", R"(\\\")"},
      {"/tmp/line\nfeed $(rm) `x` 'q'.png", "/tmp/line\nfeed $(rm) `x` 'q'.png"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ocr::escape_for_script(c.in), c.out) << c.in;
}

// The comparison is exact, so a changed space or a missing final newline in the generated text
// fails here.
TEST(SwiftScript, GeneratedScriptMatchesTheTemplate) {
  const std::string expected =
      "\n"
      "import Vision\n"
      "import AppKit\n"
      "\n"
      "let url = URL(fileURLWithPath: \"/Users/x/\\\"q\\\\.png\")\n"
      "guard let image = NSImage(contentsOf: url),\n"
      "      let cgImage = image.cgImage(forProposedRect: nil, context: nil, hints: nil) else {\n"
      "    print(\"ERROR: Cannot load image\")\n"
      "    exit(1)\n"
      "}\n"
      "\n"
      "let request = VNRecognizeTextRequest()\n"
      "request.recognitionLevel = .accurate\n"
      "request.recognitionLanguages = [\"zh-Hans\", \"zh-Hant\", \"en\"]\n"
      "request.usesLanguageCorrection = true\n"
      "\n"
      "let handler = VNImageRequestHandler(cgImage: cgImage, options: [:])\n"
      "try handler.perform([request])\n"
      "\n"
      "guard let observations = request.results else {\n"
      "    print(\"\")\n"
      "    exit(0)\n"
      "}\n"
      "\n"
      "for obs in observations {\n"
      "    let text = obs.topCandidates(1).first?.string ?? \"\"\n"
      "    let conf = obs.confidence\n"
      "    let box = obs.boundingBox\n"
      "    print(\"\\(text)\\t\\(conf)\\t\\(Int(box.origin.x * 1000))\\t\\(Int(box.origin.y * "
      "1000))\\t\\(Int(box.size.width * 1000))\\t\\(Int(box.size.height * 1000))\")\n"
      "}\n";
  // The path is escaped before it goes in. Its one quote and one backslash therefore appear in the
  // URL line of the expected text as a backslash-quote pair and a double backslash.
  EXPECT_EQ(ocr::build_swift_script(ocr::escape_for_script("/Users/x/\"q\\.png")), expected);
}

}  // namespace
