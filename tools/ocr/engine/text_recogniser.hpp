#pragma once
// The PP-OCRv4 text recogniser: line images to text, through graphs prepared at build time for
// a few input widths (models/prepare_models.py), decoded greedily (CTC).
#include <filesystem>
#include <map>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "network.hpp"
#include "phase_clock.hpp"

namespace zennick_ocr {

struct Reading {
  std::string text;      // UTF-8
  float confidence = 0;  // mean probability of the characters read, 0 to 1
  // The probability of each code point of `text`, in order (a character of the list that is
  // more than one code point gives each of them its probability).
  std::vector<float> characters;
};

class TextRecogniser {
 public:
  // Reads the character list (keys.txt) and finds the prepared widths (rec_WIDTH.onnx) in
  // `model_dir`; each width's graph is read on first use. Throws std::runtime_error when the
  // list or every graph is missing.
  TextRecogniser(std::filesystem::path model_dir, NetworkOptions options,
                 PhaseClock* clock = nullptr);

  // Reads one line image (a crop whose text runs left to right).
  Reading read(const cv::Mat& line_bgr);
  // Reads many line images, packing those no wider than `pack_width` (a prepared recogniser
  // width) side by side into shared inputs: fewer, fuller forward passes through one graph.
  // Lines up to `squeeze` times wider are narrowed to fit one input on their own. A packing
  // width of 0 reads each line on its own.
  std::vector<Reading> read_packed(const std::vector<cv::Mat>& lines, int pack_width,
                                   double squeeze = 1.0);

  // Frees the graphs of every width but `keep` (read again on their next use).
  void release_except(int keep);

  // Blocked hand-overs between its convolutions so far (onednn_convolution.hpp).
  long long hand_overs() const {
    long long n = earlier_hand_overs_;
    for (const auto& [width, net] : networks_) n += net.hand_overs();
    return n;
  }

 private:
  Network& network(int width);
  int width_for(int wanted) const;  // the narrowest prepared width that holds `wanted`
  cv::Mat forward(int width, const cv::Mat& blob);
  // Greedy CTC decoding of the output steps [first_step, end_step).
  Reading decode(const cv::Mat& out, int first_step, int end_step) const;

  std::filesystem::path dir_;
  NetworkOptions options_;
  PhaseClock* clock_;
  std::vector<int> widths_;  // input widths prepared at build time, ascending
  std::map<int, Network> networks_;
  std::vector<std::string> characters_;  // index 0 is the CTC blank
  long long earlier_hand_overs_ = 0;     // of the graphs released
};

}  // namespace zennick_ocr
