// libFuzzer target for the design-file reader; aborts on any breach of its contract.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "load_check.h"

namespace {
std::string g_dir;

void RemoveScratchFiles() {
  for (const char* name : {"/input.dat", "/out1.dat", "/out2.dat"}) std::remove((g_dir + name).c_str());
  rmdir(g_dir.c_str());
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char templ[] = "/tmp/load_file_fuzzer.XXXXXX";
  if (mkdtemp(templ) == nullptr) std::abort();
  g_dir = templ;
  std::atexit(RemoveScratchFiles);
  // The reader and writers report on standard output at every call.
  if (freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string failure = fuzz::CheckLoadContract(std::string(reinterpret_cast<const char*>(data), size), g_dir);
  if (!failure.empty()) {
    fprintf(stderr, "load contract broken: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
