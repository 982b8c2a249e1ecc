// Reading a whole file named by a user: the text of a regular file within the bound, and a
// refusal for anything else, without waiting on a FIFO.
#include "ostrel/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fixtures/scratch_folder.h"

using Com::FILE_READ;

namespace {

class RegularFile : public fixtures::ScratchFolder {
protected:
  // Writes text as the file name of the folder; its path.
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string path = ScratchPath(name);
    FILE* fp = std::fopen(path.c_str(), "wb");
    EXPECT_NE(fp, nullptr);
    if (fp == nullptr) return path;
    std::fwrite(text.data(), 1, text.size(), fp);
    std::fclose(fp);
    return path;
  }
};

TEST_F(RegularFile, TextOfARegularFileWithinTheBoundAndARefusalForAnythingElse) {
  const std::string fifo = ScratchPath("pipe"), folder = ScratchPath("folder");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);  // no writer: an ordinary open would wait for one
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string text("ten bytes\0", 10);
  const struct {
    std::string path;
    std::size_t max_bytes;
    FILE_READ result;
  } cases[] = {
      {Write("ten", text), 10, FILE_READ::READ},
      {Write("empty", ""), 0, FILE_READ::READ},
      {Write("eleven", text + "!"), 10, FILE_READ::TOO_LARGE},
      {ScratchPath("absent"), 10, FILE_READ::CANNOT_OPEN},
      {fifo, 10, FILE_READ::NOT_REGULAR},
      {folder, 10, FILE_READ::NOT_REGULAR},
      {"/dev/zero", 10, FILE_READ::NOT_REGULAR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string read = "unchanged";
    EXPECT_EQ(Com::ReadRegularFile(c.path, c.max_bytes, read), c.result);
    EXPECT_EQ(read, c.result != FILE_READ::READ ? "unchanged" : c.max_bytes == 0 ? "" : text);
  }
}

// A file larger than the bound is refused by its size, without being read (here a sparse 1 GiB).
TEST_F(RegularFile, FileBeyondTheBoundIsNotRead) {
  const std::string big = Write("big", "");
  ASSERT_EQ(truncate(big.c_str(), off_t(1) << 30), 0);
  std::string read = "unchanged";
  EXPECT_EQ(Com::ReadRegularFile(big, std::size_t(16) << 20, read), FILE_READ::TOO_LARGE);
  EXPECT_EQ(read, "unchanged");
}

}  // namespace
