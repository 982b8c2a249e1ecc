// Reading a whole file named by a user: only a regular file of bounded size is read, so that a
// folder, a FIFO or a device named by mistake is refused instead of blocking or never ending.
#ifndef OSTREL_REGULAR_FILE_H
#define OSTREL_REGULAR_FILE_H

#include <cstddef>
#include <string>

namespace Com {

// Outcome of ReadRegularFile.
enum class FILE_READ {
  READ,         // the whole file is in the text
  CANNOT_OPEN,  // it does not exist or cannot be opened for reading
  NOT_REGULAR,  // a folder, FIFO, device or socket
  READ_ERROR,   // reading it failed
  TOO_LARGE,    // it holds more than the bound
};

// Reads the whole of the regular file fname, at most max_bytes bytes, into text. The type is
// checked before the file is opened and again on what was opened, which is opened without
// blocking; text is left unchanged unless the result is READ.
FILE_READ ReadRegularFile(const std::string& fname, std::size_t max_bytes, std::string& text);

}  // namespace Com

#endif
