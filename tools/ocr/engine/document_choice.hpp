#pragma once
// Which of several papers in a photo is the document: a card photographed beside a printed
// sheet, or lying on one, must be read and not the sheet. The text read on each paper decides:
// the one whose text holds the most labels of one certificate type, or, when no paper's text
// looks like a certificate, the largest paper shaped like a document.
#include <cstddef>
#include <string>
#include <vector>

#include "line_layout.hpp"

namespace zennick_ocr {

// The most labels of one certificate type found in `lines` (the labels the common types print:
// identity card front and back, passport, driving licence, diploma, professional
// qualification, and the words most other certificates print).
int certificate_labels_found(const std::vector<std::string>& lines);

// Fewer labels than this: the text is no certificate's.
inline constexpr int kCertificateLabels = 2;

struct PaperReading {
  int labels = 0;     // certificate_labels_found of its text
  size_t lines = 0;   // lines read on it
  double area = 0;    // its share of the frame
  double aspect = 1;  // longer side over shorter side
};

// The index of the paper to report (`papers` not empty): the most labels, and among equals the
// paper with fewer lines (a card read alone rather than together with the sheet it lies on);
// when none reaches kCertificateLabels, the largest with a document's proportions.
size_t choose_document(const std::vector<PaperReading>& papers);

// The pieces grouped into blocks of text that lie on one paper, for a frame in which no paper
// was told apart from its background: pieces join a block when they run in the same direction,
// have text of about the same height, and lie within `reach` text heights of one another (the
// lines of a card are closer than its margins). One block number (0, 1, ...) per piece.
std::vector<int> text_blocks(const std::vector<Piece>& pieces, double reach = 2.5);

}  // namespace zennick_ocr
