/*
 * Builds the Swift program that recognises one image's text by joining two fixed halves around a
 * file path. The path lands inside a Swift string literal and the builder inserts it as given, so
 * it must be escaped first.
 */
#include "ocr/swift_script.hpp"

namespace ocr {
namespace {

constexpr std::string_view kHead = R"(
import Vision
import AppKit

let url = URL(fileURLWithPath: ")";

// The longer raw-string delimiter is needed because the script's last print line contains `)"`,
// which would end a plain one.
constexpr std::string_view kTail = R"--(")
guard let image = NSImage(contentsOf: url),
      let cgImage = image.cgImage(forProposedRect: nil, context: nil, hints: nil) else {
    print("ERROR: Cannot load image")
    exit(1)
}

let request = VNRecognizeTextRequest()
request.recognitionLevel = .accurate
request.recognitionLanguages = ["zh-Hans", "zh-Hant", "en"]
request.usesLanguageCorrection = true

let handler = VNImageRequestHandler(cgImage: cgImage, options: [:])
try handler.perform([request])

guard let observations = request.results else {
    print("")
    exit(0)
}

for obs in observations {
    let text = obs.topCandidates(1).first?.string ?? ""
    let conf = obs.confidence
    let box = obs.boundingBox
    print("\(text)\t\(conf)\t\(Int(box.origin.x * 1000))\t\(Int(box.origin.y * 1000))\t\(Int(box.size.width * 1000))\t\(Int(box.size.height * 1000))")
}
)--";

}  // namespace

// Backslashes must come first: a later doubling would also hit those added before quotes. For
// example `a\"b` becomes `a\\"b`, then `a\\\"b`, which Swift reads back as the original.
std::string escape_for_script(std::string_view path) {
  std::string doubled;
  for (char c : path) {
    if (c == '\\') doubled += '\\';
    doubled += c;
  }
  std::string out;
  for (char c : doubled) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::string build_swift_script(std::string_view escaped_path) {
  std::string script;
  script.reserve(kHead.size() + escaped_path.size() + kTail.size());
  script.append(kHead).append(escaped_path).append(kTail);
  return script;
}

}  // namespace ocr
