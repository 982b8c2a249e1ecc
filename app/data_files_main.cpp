// Writes the files the tool opens beside it: the banner "notations.pnm" and the shipped designs.
// Usage: furniture_data_files <folder>
#include <iostream>
#include <string>

#include "app/banner_image.h"
#include "app/shipped_designs.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " <folder>" << std::endl;
    return 2;
  }
  const std::string folder = argv[1];
  const Com::View::CPlainPPMImage banner = MakeBannerImage();
  bool ok = Com::View::WritePlainPPM(folder + "/notations.pnm", banner.width, banner.height, banner.samples);
  if (!ok) std::cout << "cannot write file " << folder << "/notations.pnm" << std::endl;
  for (unsigned i = 0; i < kNumShippedDesigns; ++i) {
    const CShippedDesign& d = ShippedDesigns()[i];
    ok = d.make().writeFile(folder + "/" + d.file_name) && ok;
  }
  return ok ? 0 : 1;
}
