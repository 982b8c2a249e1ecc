// Reading a plain-text PPM the size of the status banner (512 × 512), from memory.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "ostrel/ppm_image.h"

namespace {

std::string BannerSizedImage(unsigned w, unsigned h) {
  std::ostringstream os;
  os << "P3\n# banner\n" << w << " " << h << "\n255\n";
  // Values step by 37 modulo 256, so sample 7 is 259 % 256 = 3 and none exceeds the declared
  // maximum of 255. A line ends after every 12th sample, which is four whole pixels.
  for (unsigned i = 0; i < 3 * w * h; ++i) os << (i * 37) % 256 << ((i + 1) % 12 == 0 ? "\n" : " ");
  return os.str();
}

void BM_ParsePlainPPM(benchmark::State& state) {
  const unsigned side = static_cast<unsigned>(state.range(0));
  const std::string text = BannerSizedImage(side, side);
  for (auto _ : state) {
    // Parsing consumes the stream, so each pass needs a new one; copying the text into it is part
    // of the measured time.
    std::istringstream in(text);
    Com::View::CPlainPPMImage image;
    const Com::View::CPPMReadResult r = Com::View::ParsePlainPPM(in, Com::View::PPMLayout::kAnyBreaks, image);
    if (!r.ok()) state.SkipWithError(r.reason.c_str());
    benchmark::DoNotOptimize(image.samples.data());
  }
  // The rate counts characters of text, not decoded samples.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParsePlainPPM)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
