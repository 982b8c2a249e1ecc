// Plain-text PPM (P3) images: a validating reader and a writer, without OpenGL.
//
// Accepted files: the line "P3", any number of lines beginning with '#', the size line (width and
// height, 1 to 4096 each), the maximum-value line (1 to 255), then exactly 3·width·height samples,
// red, green, blue per pixel, rows from the top of the image, each row left to right. A sample is 1
// to 3 decimal digits, at most the maximum value; samples are separated by exactly one blank and a
// line may end with one blank. Header lines hold at most kPPMHeaderLineMax characters and sample
// lines at most PPMSampleLineMax(width), line end not counted; after the last sample only empty
// lines may follow. Anything else is refused with its reason, and the image is left unchanged. A
// file is read only when it is a regular file of at most kPPMMaxFileBytes.
#ifndef OSTREL_PPM_IMAGE_H
#define OSTREL_PPM_IMAGE_H

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace Com {
namespace View {

// Largest accepted width and height, pixels.
constexpr unsigned int kPPMMaxSize = 4096;
// Largest file read, bytes: above the largest image accepted (4096 × 4096 pixels of three-digit
// samples, about 201 MB).
constexpr std::size_t kPPMMaxFileBytes = 256u << 20;
// Longest accepted header or comment line, characters without the line end.
constexpr std::size_t kPPMHeaderLineMax = 254;
// Longest accepted sample line of an image of the given width: ⌊w·12·1.2⌋ − 2 characters without
// the line end, so that the line and its end fit a buffer of ⌊w·12·1.2⌋ characters.
std::size_t PPMSampleLineMax(unsigned int width);

// How the sample lines may break.
enum class PPMLayout {
  kAnyBreaks,      // anywhere between two samples
  kOneRowPerLine,  // one line per image row, holding its 3·width samples
};

// An image as read: the samples in file order.
struct CPlainPPMImage {
  unsigned int width = 0;
  unsigned int height = 0;
  std::vector<unsigned char> samples;  // 3·width·height, r g b per pixel, top row first, left to right
};

enum class PPMReadStatus {
  kOk,
  kCannotOpen,  // the file does not exist or cannot be opened for reading
  kRefused,     // not a regular file, too large, or it could not be read; reason says which
  kMalformed,   // the content breaks the format; reason says where and how
};

// Outcome of reading an image.
struct CPPMReadResult {
  PPMReadStatus status = PPMReadStatus::kOk;
  std::string reason;  // empty on success, otherwise "line N: ..." or what is missing
  bool ok() const { return status == PPMReadStatus::kOk; }
};

// Reads and validates the named file, a regular file of at most kPPMMaxFileBytes (anything else is
// refused without waiting on it); on success fills image, otherwise leaves it unchanged.
CPPMReadResult ReadPlainPPM(const std::string& path, PPMLayout layout, CPlainPPMImage& image);
// Reads and validates a stream; on success fills image, otherwise leaves it unchanged.
CPPMReadResult ParsePlainPPM(std::istream& in, PPMLayout layout, CPlainPPMImage& image);

// Writes "P3", the size, 255 and one line "r g b" per pixel, samples in file order (3·w·h of them,
// asserted). The file is written beside the target and renamed over it, so a failed write leaves
// any previous file in place; returns false then.
bool WritePlainPPM(const std::string& path, unsigned int width, unsigned int height,
                   const std::vector<unsigned char>& samples);

}  // namespace View
}  // namespace Com

#endif
