#include "ostrel/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Com {

namespace {

// Reads fd to its end into text, refusing more than max_bytes.
FILE_READ ReadToEnd(int fd, std::size_t max_bytes, std::string& text) {
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FILE_READ::READ_ERROR;
    if (n == 0) return FILE_READ::READ;
    if (static_cast<std::size_t>(n) > max_bytes - text.size()) return FILE_READ::TOO_LARGE;
    text.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

FILE_READ ReadRegularFile(const std::string& fname, std::size_t max_bytes, std::string& text) {
  // Looked at before opening: opening a FIFO waits for a writer, and opening a device can act on it.
  struct stat st;
  if (stat(fname.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return FILE_READ::NOT_REGULAR;
  // Whatever took the name's place since is not waited for, and is looked at again once open.
  const int fd = open(fname.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FILE_READ::CANNOT_OPEN;
  std::string read_text;
  FILE_READ res = FILE_READ::READ;
  if (fstat(fd, &st) != 0) {
    res = FILE_READ::READ_ERROR;
  } else if (!S_ISREG(st.st_mode)) {
    res = FILE_READ::NOT_REGULAR;
  } else if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
    res = FILE_READ::TOO_LARGE;
  } else {
    read_text.reserve(static_cast<std::size_t>(st.st_size));
    res = ReadToEnd(fd, max_bytes, read_text);
  }
  close(fd);
  if (res == FILE_READ::READ) text.swap(read_text);
  return res;
}

}  // namespace Com
