/*
 * Reads and writes plain-text P3 images. ReadPlainPPM loads the whole file into memory and
 * ParsePlainPPM takes an open stream, and both hand a stream buffer to one Parser, which checks
 * the header and then the samples line by line. The first violation ends the parse with a reason,
 * and the caller's image is filled only after everything has passed. WritePlainPPM goes through a
 * temporary file, so a failed write leaves an existing image as it was.
 */
#include "ostrel/ppm_image.h"

#include <cassert>
#include <cstdio>
#include <streambuf>
#include <string>
#include <utility>

#include "ostrel/regular_file.h"

namespace Com {
namespace View {

std::size_t PPMSampleLineMax(unsigned int width) {
  // The readers' line buffer, w·12·1.2 in double precision, truncated; less the line end and the
  // string end.
  const std::size_t buffer = static_cast<std::size_t>(static_cast<double>(width) * 12 * 1.2);
  // For width 1 the buffer is 14 and the limit 12, just enough for "255 255 255 " with its
  // trailing blank. A width of 0 gives 0 instead of wrapping around below zero.
  return buffer < 2 ? 0 : buffer - 2;
}

namespace {

enum class LineRead { kLine, kEnd, kTooLong };

// One line without its line end; kEnd at the end of the file before any character, kTooLong when
// the line has more than max characters (the rest is left unread).
LineRead ReadLine(std::streambuf& sb, std::size_t max, std::string& line) {
  using Traits = std::streambuf::traits_type;
  // A last line without a line end still counts as kLine. Only '\n' ends a line, so a carriage
  // return stays in the text and the parser then rejects it.
  line.clear();
  Traits::int_type c = sb.sbumpc();
  if (Traits::eq_int_type(c, Traits::eof())) return LineRead::kEnd;
  while (!Traits::eq_int_type(c, Traits::eof()) && Traits::to_char_type(c) != '\n') {
    if (line.size() == max) return LineRead::kTooLong;
    line.push_back(Traits::to_char_type(c));
    c = sb.sbumpc();
  }
  return LineRead::kLine;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Describe(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (u >= 33 && u < 127) return std::string("'") + c + "'";
  if (c == ' ') return "a blank";
  return "the character of code " + std::to_string(u);
}

// Reads a header line's unsigned decimal number at pos (at most 9 digits); false if there is none.
bool ReadNumber(const std::string& s, std::size_t& pos, unsigned long& value) {
  // Nine digits always fit in an unsigned long of 32 bits. With a tenth digit the loop stops
  // early, a digit is left at pos, and the result is false.
  const std::size_t start = pos;
  value = 0;
  while (pos < s.size() && IsDigit(s[pos]) && pos - start < 9) value = value * 10 + (s[pos++] - '0');
  return pos > start && !(pos < s.size() && IsDigit(s[pos]));
}

void SkipBlanks(const std::string& s, std::size_t& pos) {
  while (pos < s.size() && IsBlank(s[pos])) ++pos;
}

// Holds the state of a single parse: line_ is reused for each line read, and samples_ is moved out
// at the end, so one Parser serves one Run. The stream buffer is borrowed and must outlive it.
class Parser {
public:
  Parser(std::streambuf& sb, PPMLayout layout) : sb_(sb), layout_(layout) {}

  CPPMReadResult Run(CPlainPPMImage& out) {
    if (!ReadHeader()) return result_;
    if (!ReadSamples()) return result_;
    // Reached only when both stages succeeded, so out keeps its former content after a failure.
    out.width = width_;
    out.height = height_;
    out.samples = std::move(samples_);
    return result_;
  }

private:
  // Always returns false, so that a check can record its reason and leave in one return statement.
  bool Fail(const std::string& why) {
    result_.status = PPMReadStatus::kMalformed;
    result_.reason = why;
    return false;
  }
  bool FailAtLine(const std::string& why) { return Fail("line " + std::to_string(line_no_) + ": " + why); }

  // Next header line into line_; false with the reason at the end of the file or a long line.
  bool NextHeaderLine(const char* what) {
    ++line_no_;
    const LineRead r = ReadLine(sb_, kPPMHeaderLineMax, line_);
    if (r == LineRead::kEnd) return Fail(std::string("file ends before the ") + what);
    if (r == LineRead::kTooLong) {
      return FailAtLine("longer than " + std::to_string(kPPMHeaderLineMax) + " characters");
    }
    return true;
  }

  bool ReadHeader() {
    if (!NextHeaderLine("magic number P3")) return false;
    std::size_t pos = 2;
    if (line_.compare(0, 2, "P3") == 0) SkipBlanks(line_, pos);
    if (line_.compare(0, 2, "P3") != 0 || pos != line_.size()) {
      return FailAtLine("not a plain-text PPM image (the first line must be P3)");
    }
    // Comment lines are skipped only here, between P3 and the size, and only with '#' in the first
    // column. An empty line ends the loop and then fails as a size line.
    do {
      if (!NextHeaderLine("image size")) return false;
    } while (!line_.empty() && line_[0] == '#');
    unsigned long w = 0, h = 0;
    pos = 0;
    SkipBlanks(line_, pos);
    bool is_ok = ReadNumber(line_, pos, w);
    // Requires at least one blank after the width, as the height must begin beyond gap.
    const std::size_t gap = pos;
    SkipBlanks(line_, pos);
    is_ok = is_ok && pos > gap && ReadNumber(line_, pos, h);
    SkipBlanks(line_, pos);
    if (!is_ok || pos != line_.size()) return FailAtLine("the size line must hold the width and the height");
    if (w < 1 || w > kPPMMaxSize || h < 1 || h > kPPMMaxSize) {
      return FailAtLine("width and height must be 1 to " + std::to_string(kPPMMaxSize) + ", not " +
                        std::to_string(w) + " and " + std::to_string(h));
    }
    width_ = static_cast<unsigned int>(w);
    height_ = static_cast<unsigned int>(h);
    if (!NextHeaderLine("maximum value")) return false;
    pos = 0;
    SkipBlanks(line_, pos);
    is_ok = ReadNumber(line_, pos, max_value_);
    SkipBlanks(line_, pos);
    if (!is_ok || pos != line_.size()) return FailAtLine("the maximum-value line must hold one number");
    // The upper limit lets each sample fit in one byte. Samples are stored as read, not rescaled
    // to 255.
    if (max_value_ < 1 || max_value_ > 255) {
      return FailAtLine("the maximum value must be 1 to 255, not " + std::to_string(max_value_));
    }
    return true;
  }

  bool ReadSamples() {
    // Widened before multiplying, so the product is formed in std::size_t. ReadHeader has already
    // bounded both sides, which also bounds the reserve below.
    const std::size_t total = 3 * static_cast<std::size_t>(width_) * height_;
    const std::size_t per_line = 3 * static_cast<std::size_t>(width_);
    const std::size_t max_len = PPMSampleLineMax(width_);
    samples_.reserve(total);
    for (;;) {
      ++line_no_;
      const LineRead r = ReadLine(sb_, max_len, line_);
      if (r == LineRead::kEnd) break;
      if (r == LineRead::kTooLong) return FailAtLine("longer than " + std::to_string(max_len) + " characters");
      if (line_.empty()) {
        // Empty lines are accepted only after the last sample; a line holding just a blank is
        // refused even there.
        if (samples_.size() == total) continue;
        return FailAtLine("empty line among the samples");
      }
      if (samples_.size() == total) return FailAtLine("more than the " + std::to_string(total) + " samples");
      // The growth of samples_ over this line gives its sample count: at width 2 with
      // kOneRowPerLine it must be 6. In the other layout, rows may break anywhere between samples.
      const std::size_t before = samples_.size();
      if (!ParseSampleLine(total)) return false;
      if (layout_ == PPMLayout::kOneRowPerLine && samples_.size() - before != per_line) {
        return FailAtLine("an image row must hold " + std::to_string(per_line) + " samples, not " +
                          std::to_string(samples_.size() - before));
      }
    }
    if (samples_.size() < total) {
      return Fail("file ends after " + std::to_string(samples_.size()) + " of " + std::to_string(total) +
                  " samples");
    }
    return true;
  }

  // Needs a line that is not empty. "1 2 3" and "1 2 3 " both give three samples, while "1  2"
  // fails at the second blank, where a digit is due. Leading zeros count towards the three digits,
  // so "007" passes and "0007" does not.
  bool ParseSampleLine(std::size_t total) {
    std::size_t pos = 0;
    for (;;) {
      unsigned value = 0;
      std::size_t digits = 0;
      while (pos < line_.size() && IsDigit(line_[pos])) {
        if (++digits > 3) return FailAtLine("a sample has more than 3 digits");
        value = value * 10 + (line_[pos++] - '0');
      }
      if (digits == 0) return FailAtLine("sample expected, found " + Describe(line_[pos]));
      if (value > max_value_) {
        return FailAtLine("sample " + std::to_string(value) + " is above the maximum value " +
                          std::to_string(max_value_));
      }
      // Checked before each push, since one line can run past the end of the image.
      if (samples_.size() == total) return FailAtLine("more than the " + std::to_string(total) + " samples");
      samples_.push_back(static_cast<unsigned char>(value));
      if (pos == line_.size()) return true;
      if (line_[pos] != ' ') return FailAtLine("samples must be separated by one blank, found " + Describe(line_[pos]));
      if (++pos == line_.size()) return true;
    }
  }

  std::streambuf& sb_;
  const PPMLayout layout_;
  CPPMReadResult result_;
  std::string line_;
  unsigned line_no_ = 0;
  unsigned int width_ = 0, height_ = 0;
  unsigned long max_value_ = 0;
  std::vector<unsigned char> samples_;
};

// The characters of a text, read in place.
class CTextBuf : public std::streambuf {
public:
  // Sets only the read area over the caller's string, which must stay alive and unchanged
  // meanwhile. Past its end the base class reports end of file.
  explicit CTextBuf(std::string& text) { setg(&text[0], &text[0], &text[0] + text.size()); }
};

}  // namespace

CPPMReadResult ParsePlainPPM(std::istream& in, PPMLayout layout, CPlainPPMImage& image) {
  // Parsing bypasses the stream object and starts at the buffer's current position, so the state
  // flags of in are neither consulted nor set.
  if (in.rdbuf() == nullptr) return CPPMReadResult{PPMReadStatus::kMalformed, "no data to read"};
  return Parser(*in.rdbuf(), layout).Run(image);
}

CPPMReadResult ReadPlainPPM(const std::string& path, PPMLayout layout, CPlainPPMImage& image) {
  std::string text;
  switch (ReadRegularFile(path, kPPMMaxFileBytes, text)) {
    case FILE_READ::READ:
      break;
    case FILE_READ::CANNOT_OPEN:
      return CPPMReadResult{PPMReadStatus::kCannotOpen, "cannot open file " + path};
    case FILE_READ::NOT_REGULAR:
      return CPPMReadResult{PPMReadStatus::kRefused, "not a regular file"};
    case FILE_READ::READ_ERROR:
      return CPPMReadResult{PPMReadStatus::kRefused, "read error"};
    case FILE_READ::TOO_LARGE:
      return CPPMReadResult{PPMReadStatus::kRefused,
                            "more than " + std::to_string(kPPMMaxFileBytes) + " bytes, too large for a PPM image"};
  }
  CTextBuf buf(text);
  return Parser(buf, layout).Run(image);
}

// Writes one pixel per line, whatever the width. An image wider than one pixel therefore does not
// satisfy kOneRowPerLine when read back.
bool WritePlainPPM(const std::string& path, unsigned int width, unsigned int height,
                   const std::vector<unsigned char>& samples) {
  assert(samples.size() == 3 * static_cast<std::size_t>(width) * height);
  const std::string tmp = path + ".tmp";
  FILE* fp = std::fopen(tmp.c_str(), "w");
  if (fp == nullptr) return false;
  bool is_ok = std::fprintf(fp, "P3\n%u %u\n255\n", width, height) > 0;
  for (std::size_t i = 0; is_ok && i < samples.size(); i += 3) {
    is_ok = std::fprintf(fp, "%u %u %u\n", samples[i], samples[i + 1], samples[i + 2]) > 0;
  }
  // fclose comes first in the expression so that the file is closed even after a failed write; its
  // result counts because buffered data may only reach the disk then. The rename must wait for it.
  is_ok = (std::fclose(fp) == 0) && is_ok;
  is_ok = is_ok && std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!is_ok) std::remove(tmp.c_str());
  return is_ok;
}

}  // namespace View
}  // namespace Com
