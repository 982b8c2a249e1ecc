/*
 * Tests reading and writing of plain-text PPM images. Parsing is checked on strings through Parse,
 * while access to files, such as refusing what is not a regular file, is checked on paths in a
 * scratch folder. Tables of cases pair an input with the expected image or the expected reason.
 * The tests hold the reader to one contract: on success it fills the image, and on failure it
 * returns a status and a reason and leaves the caller's image as it was. The writer is checked by
 * its exact text and by reading its output back.
 */
#include "ostrel/ppm_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/scratch_folder.h"

using Com::View::CPlainPPMImage;
using Com::View::CPPMReadResult;
using Com::View::PPMLayout;
using Com::View::PPMReadStatus;

namespace {

using Samples = std::vector<unsigned char>;

// The image belongs to the caller and is passed through as it is, so a test can fill it beforehand
// and see whether a failed parse touched it.
CPPMReadResult Parse(const std::string& text, PPMLayout layout, CPlainPPMImage& image) {
  std::istringstream in(text);
  return Com::View::ParsePlainPPM(in, layout, image);
}

// The samples 0, 1, ... (modulo m) as text, k samples per line.
std::string SampleLines(std::size_t n, std::size_t k, unsigned m = 256) {
  std::string s;
  // A line ends after each k-th sample and after the last one, with no blank before the line end:
  // n = 5 and k = 2 give "0 1", "2 3" and "4".
  for (std::size_t i = 0; i < n; ++i) s += std::to_string(i % m) + ((i + 1) % k == 0 || i + 1 == n ? "\n" : " ");
  return s;
}

// Gives the bytes that SampleLines spells out for the same n and m, so the pair serves as expected
// value and input. With m at most 256 the cast loses nothing.
Samples Counting(std::size_t n, unsigned m = 256) {
  Samples s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<unsigned char>(i % m);
  return s;
}

const char* LayoutName(PPMLayout layout) { return layout == PPMLayout::kAnyBreaks ? "any breaks" : "one row per line"; }

}  // namespace

TEST(PlainPPM, ReadsWellFormedFilesInFileOrder) {
  struct Case {
    const char* name;
    std::string text;
    PPMLayout layout;
    unsigned w, h;
    Samples samples;
  };
  // With the leading '#' this comment is exactly as long as a header line may be; the table of
  // malformed files holds one that is a single character too long.
  const std::string long_comment = "#" + std::string(Com::View::kPPMHeaderLineMax - 1, 'x');
  const Case cases[] = {
      {"one pixel", "P3\n1 1\n255\n1 2 3\n", PPMLayout::kAnyBreaks, 1, 1, {1, 2, 3}},
      {"comments before the size", "P3\n# made by hand\n#\n" + long_comment + "\n2 1\n255\n0 10 200 255 255 255\n",
       PPMLayout::kAnyBreaks, 2, 1, {0, 10, 200, 255, 255, 255}},
      {"blanks and tabs around the size", "P3  \n  3\t 2 \n 255\t\n" + SampleLines(18, 9), PPMLayout::kAnyBreaks, 3, 2,
       Counting(18)},
      {"trailing blank, no last line end", "P3\n1 2\n255\n4 5 6 \n7 8 9", PPMLayout::kAnyBreaks, 1, 2,
       {4, 5, 6, 7, 8, 9}},
      {"empty lines after the last sample", "P3\n1 1\n255\n1 2 3\n\n\n", PPMLayout::kAnyBreaks, 1, 1, {1, 2, 3}},
      {"leading zeros", "P3\n1 1\n255\n007 0 00\n", PPMLayout::kAnyBreaks, 1, 1, {7, 0, 0}},
      {"smaller maximum value", "P3\n1 1\n100\n100 0 99\n", PPMLayout::kAnyBreaks, 1, 1, {100, 0, 99}},
      {"longest sample line of width 1", "P3\n1 1\n255\n255 255 255 \n", PPMLayout::kAnyBreaks, 1, 1,
       {255, 255, 255}},
      {"rows with their trailing blank", "P3\n2 2\n255\n0 1 2 3 4 5 \n6 7 8 9 10 11 \n", PPMLayout::kOneRowPerLine, 2,
       2, Counting(12)},
      {"rows without a trailing blank", "P3\n# c\n2 2\n255\n0 1 2 3 4 5\n6 7 8 9 10 11\n", PPMLayout::kOneRowPerLine,
       2, 2, Counting(12)},
      {"widest image", "P3\n4096 1\n255\n" + SampleLines(3 * 4096, 12), PPMLayout::kAnyBreaks, 4096, 1,
       Counting(3 * 4096)},
      {"widest image, one row", "P3\n4096 1\n255\n" + SampleLines(3 * 4096, 3 * 4096), PPMLayout::kOneRowPerLine, 4096,
       1, Counting(3 * 4096)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CPlainPPMImage image;
    const CPPMReadResult r = Parse(k.text, k.layout, image);
    // A failed ASSERT leaves the whole test, so the cases after it do not run; the trace names the
    // case that stopped it.
    ASSERT_TRUE(r.ok()) << r.reason;
    EXPECT_EQ(r.status, PPMReadStatus::kOk);
    EXPECT_EQ(r.reason, "");
    EXPECT_EQ(image.width, k.w);
    EXPECT_EQ(image.height, k.h);
    EXPECT_EQ(image.samples, k.samples);
  }
}

TEST(PlainPPM, SampleLinesMayBreakAfterAnySample) {
  // Single-digit samples, so that even all 18 on one line stay within the line bound of width 3.
  for (std::size_t k = 1; k <= 18; ++k) {
    SCOPED_TRACE(k);
    CPlainPPMImage image;
    // All 18 single digits with 17 blanks take 35 characters, within the bound of 41 for width 3.
    // Counting up to 17 instead would take 43 and be refused for its length.
    const CPPMReadResult r = Parse("P3\n3 2\n255\n" + SampleLines(18, k, 10), PPMLayout::kAnyBreaks, image);
    ASSERT_TRUE(r.ok()) << r.reason;
    EXPECT_EQ(image.samples, Counting(18, 10));
  }
}

TEST(PlainPPM, SampleLineBoundFollowsTheWidth) {
  const struct {
    unsigned w;
    // A sample takes up to 3 digits and a blank, and a row has 3 samples per pixel, so a full row
    // needs up to 12 characters per pixel. Width 1 gets exactly 12; wider images get some slack,
    // such as 70 instead of 60 for width 5.
    std::size_t max;
  } cases[] = {{1, 12}, {2, 26}, {3, 41}, {5, 70}, {512, 7370}, {4096, 58980}};
  for (const auto& k : cases) EXPECT_EQ(Com::View::PPMSampleLineMax(k.w), k.max) << k.w;
}

// Each malformed file is refused with its reason; the image keeps what it held.
TEST(PlainPPM, RefusesMalformedFilesAndLeavesTheImageUnchanged) {
  struct Case {
    std::string text;
    PPMLayout layout;
    // Compared as a prefix of the reported reason, so a case may give just the start of a longer
    // message.
    std::string reason;
  };
  const PPMLayout any = PPMLayout::kAnyBreaks, rows = PPMLayout::kOneRowPerLine;
  const std::string head = "P3\n1 2\n255\n";
  // Apart from the fault it is meant to show, a case should be well formed, or another check may
  // answer first. Six samples of three digits on one line are refused for their 23 characters,
  // while "1 2 3 4 5 6" has 11 and so reaches the row check. The sample text with a zero character
  // needs its length of 7 given, since a string built from the bare literal would end at that
  // character.
  const Case cases[] = {
      {"", any, "file ends before the magic number P3"},
      {"P6\n1 1\n255\n", any, "line 1: not a plain-text PPM image (the first line must be P3)"},
      {"P3 1 1 255\n1 2 3\n", any, "line 1: not a plain-text PPM image"},
      {"P33\n1 1\n255\n", any, "line 1: not a plain-text PPM image"},
      {"P3\n# only a comment\n", any, "file ends before the image size"},
      {"P3\n\n1 1\n255\n1 2 3\n", any, "line 2: the size line must hold the width and the height"},
      {"P3\n3\n255\n", any, "line 2: the size line must hold the width and the height"},
      {"P3\n1 1 255\n1 2 3\n", any, "line 2: the size line must hold the width and the height"},
      {"P3\n-1 1\n255\n", any, "line 2: the size line must hold the width and the height"},
      {"P3\n1 x\n255\n", any, "line 2: the size line must hold the width and the height"},
      {"P3\n99999999999 1\n255\n", any, "line 2: the size line must hold the width and the height"},
      {"P3\n0 2\n255\n", any, "line 2: width and height must be 1 to 4096, not 0 and 2"},
      {"P3\n4097 1\n255\n", any, "line 2: width and height must be 1 to 4096, not 4097 and 1"},
      {"P3\n1 5000\n255\n", any, "line 2: width and height must be 1 to 4096, not 1 and 5000"},
      {"P3\n# " + std::string(253, 'x') + "\n1 1\n255\n1 2 3\n", any, "line 2: longer than 254 characters"},
      {"P3\n1 1\n", any, "file ends before the maximum value"},
      {"P3\n1 1\n0\n0 0 0\n", any, "line 3: the maximum value must be 1 to 255, not 0"},
      {"P3\n1 1\n65535\n0 0 0\n", any, "line 3: the maximum value must be 1 to 255, not 65535"},
      {"P3\n1 1\n# late comment\n255\n1 2 3\n", any, "line 3: the maximum-value line must hold one number"},
      {"P3\n1 1\n255 255\n1 2 3\n", any, "line 3: the maximum-value line must hold one number"},
      {head, any, "file ends after 0 of 6 samples"},
      {head + "1 2 3\n4 5", any, "file ends after 5 of 6 samples"},
      {"P3\n2 1\n255\n1 2 3 4 5 6 7\n", any, "line 4: more than the 6 samples"},
      {head + "1 2 3\n4 5 6\n7\n", any, "line 6: more than the 6 samples"},
      {head + "1 2 3\n\n4 5 6\n", any, "line 5: empty line among the samples"},
      {head + "1 2 256\n4 5 6\n", any, "line 4: sample 256 is above the maximum value 255"},
      {"P3\n1 1\n100\n1 101 3\n", any, "line 4: sample 101 is above the maximum value 100"},
      {head + "1 2 0255\n4 5 6\n", any, "line 4: a sample has more than 3 digits"},
      {head + "1  2 3\n4 5 6\n", any, "line 4: sample expected, found a blank"},
      {head + " 1 2 3\n4 5 6\n", any, "line 4: sample expected, found a blank"},
      {head + "1 2 3  \n4 5 6\n", any, "line 4: sample expected, found a blank"},
      {head + "1 2 -3\n4 5 6\n", any, "line 4: sample expected, found '-'"},
      {head + "1\t2 3\n4 5 6\n", any, "line 4: samples must be separated by one blank, found the character of code 9"},
      {head + "1 2 3\r\n4 5 6\r\n", any,
       "line 4: samples must be separated by one blank, found the character of code 13"},
      {head + "1 2 3,4 5 6\n", any, "line 4: samples must be separated by one blank, found ','"},
      {head + std::string("1 2\0 3\n", 7), any,
       "line 4: samples must be separated by one blank, found the character of code 0"},
      {head + "100 100 100 100 100 100\n", any, "line 4: longer than 12 characters"},
      {"P3\n2 1\n255\n1 2 3\n4 5 6\n", rows, "line 4: an image row must hold 6 samples, not 3"},
      {"P3\n1 2\n255\n1 2 3 4 5 6\n", rows, "line 4: an image row must hold 3 samples, not 6"},
      {"P3\n1 2\n255\n1 2 3\n4 5 6\n7 8 9\n", rows, "line 6: more than the 6 samples"},
      {"P3\n1 2\n255\n1 2 3\n", rows, "file ends after 3 of 6 samples"},
  };
  for (const Case& k : cases) {
    // Cutting the text at 60 characters keeps the trace readable for the case with a very long
    // comment line.
    SCOPED_TRACE(k.text.substr(0, 60) + " / " + LayoutName(k.layout));
    CPlainPPMImage image;
    // One sample does not fit a 7 x 9 image and no case describes that size, so a partial write to
    // any of the three fields shows up below.
    image.width = 7;
    image.height = 9;
    image.samples = {42};
    const CPPMReadResult r = Parse(k.text, k.layout, image);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.status, PPMReadStatus::kMalformed);
    EXPECT_EQ(r.reason.substr(0, k.reason.size()), k.reason) << r.reason;
    EXPECT_EQ(image.width, 7u);
    EXPECT_EQ(image.height, 9u);
    EXPECT_EQ(image.samples, Samples{42});
  }
}

// Supplies ScratchPath, from which the tests below build the paths of the files they create.
class PlainPPMFile : public fixtures::ScratchFolder {};

TEST_F(PlainPPMFile, MissingFileCannotBeOpened) {
  CPlainPPMImage image;
  image.width = 3;
  const std::string path = ScratchPath("absent.ppm");
  const CPPMReadResult r = Com::View::ReadPlainPPM(path, PPMLayout::kAnyBreaks, image);
  EXPECT_EQ(r.status, PPMReadStatus::kCannotOpen);
  EXPECT_EQ(r.reason, "cannot open file " + path);
  EXPECT_EQ(image.width, 3u);
}

// Only a regular file of bounded size is read: a folder, a FIFO without a writer (which an
// ordinary open would wait on for ever), a device or a file beyond the bound is refused with its
// reason, the image left as it was.
TEST_F(PlainPPMFile, OnlyARegularFileOfBoundedSizeIsRead) {
  const std::string fifo = ScratchPath("pipe.ppm"), folder = ScratchPath("folder.ppm"), big = ScratchPath("big.ppm");
  // ASSERT is used for the set-up because the cases below mean nothing if the FIFO or the folder
  // does not exist.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  // The unnamed stream is destroyed at the end of this statement, which writes out and closes the
  // file before it is resized.
  std::ofstream(big) << "P3\n1 1\n255\n0 0 0\n";
  // One byte beyond the bound is the smallest size to be refused. The file still begins as a valid
  // image, so its size is the only ground for refusing it.
  std::filesystem::resize_file(big, Com::View::kPPMMaxFileBytes + 1);  // sparse
  const struct {
    std::string path, reason;
  } cases[] = {
      {fifo, "not a regular file"},
      {folder, "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {big, "more than 268435456 bytes, too large for a PPM image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    CPlainPPMImage image;
    image.width = 3;
    const CPPMReadResult r = Com::View::ReadPlainPPM(c.path, PPMLayout::kAnyBreaks, image);
    // Refusal has its own status, distinct from kCannotOpen for a missing file and kMalformed for
    // bad content. As /dev/zero never ends, the decision cannot wait for the end of the data.
    EXPECT_EQ(r.status, PPMReadStatus::kRefused);
    EXPECT_EQ(r.reason, c.reason);
    EXPECT_EQ(image.width, 3u);
    EXPECT_TRUE(image.samples.empty());
  }
}

TEST_F(PlainPPMFile, WrittenImageHasOnePixelPerLineAndReadsBackExactly) {
  const std::string path = ScratchPath("out.ppm");
  ASSERT_TRUE(Com::View::WritePlainPPM(path, 2, 1, {0, 1, 2, 253, 254, 255}));
  EXPECT_EQ(fixtures::ReadText(path), "P3\n2 1\n255\n0 1 2\n253 254 255\n");
  // Neither success nor failure may leave a file with the suffix .tmp beside the target.
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  const struct {
    unsigned w, h;
  } sizes[] = {{1, 1}, {3, 2}, {17, 5}, {1, 40}};
  for (const auto& s : sizes) {
    Samples samples(3 * s.w * s.h);
    // As 37 is odd, the first 256 values are all different: 11, 48, 85 and so on. Even the 255
    // samples of the 17 x 5 image do not repeat, so a swapped or shifted sample cannot go
    // unnoticed.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<unsigned char>((i * 37 + 11) % 256);
    // The same path is written again each time. The first size, 1 x 1, replaces a longer file, so
    // an old tail left behind would be read as surplus samples.
    ASSERT_TRUE(Com::View::WritePlainPPM(path, s.w, s.h, samples));
    CPlainPPMImage image;
    // The writer puts one pixel on a line, so only kAnyBreaks fits: with kOneRowPerLine a row of
    // width 3 would need 9 samples on its line, not 3.
    const CPPMReadResult r = Com::View::ReadPlainPPM(path, PPMLayout::kAnyBreaks, image);
    ASSERT_TRUE(r.ok()) << r.reason;
    EXPECT_EQ(image.width, s.w);
    EXPECT_EQ(image.height, s.h);
    EXPECT_EQ(image.samples, samples);
  }
}

TEST_F(PlainPPMFile, FailedWriteIsReportedAndLeavesNoFile) {
  // The parent folder is not created here, and the writer must report failure rather than create
  // it.
  const std::string path = ScratchPath("no_such_folder/out.ppm");
  EXPECT_FALSE(Com::View::WritePlainPPM(path, 1, 1, {1, 2, 3}));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}
