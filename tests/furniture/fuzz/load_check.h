// The design-file reader's contract on one input, shared by the fuzzer and the regression test:
// a refused file leaves the model exactly as it was; an accepted one writes back to a file that
// loads to the same model (within the six-decimal rounding), and writing that model once more
// changes nothing at all.
#ifndef TESTS_FURNITURE_FUZZ_LOAD_CHECK_H
#define TESTS_FURNITURE_FUZZ_LOAD_CHECK_H

#include <cstdio>
#include <string>

#include "fixtures/furniture_fixtures.h"
#include "furniture/furniture.h"

namespace fuzz {

// Empty when the contract holds for the file content input; otherwise what broke. Files go to dir.
inline std::string CheckLoadContract(const std::string& input, const std::string& dir) {
  const std::string fin = dir + "/input.dat", fout1 = dir + "/out1.dat", fout2 = dir + "/out2.dat";
  FILE* fp = fopen(fin.c_str(), "wb");
  if (fp == nullptr) return "cannot create " + fin;
  fwrite(input.data(), 1, input.size(), fp);
  fclose(fp);

  static const CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  CJointedRigidBody jrb = shelf;
  if (!jrb.loadFile(fin)) {
    const std::string diff = fixtures::DiffModels(jrb, shelf, 0);
    return diff.empty() ? "" : "a refused file changed the model: " + diff;
  }
  if (!jrb.writeFile(fout1)) return "cannot write back an accepted file";
  CJointedRigidBody back = shelf;
  if (!back.loadFile(fout1)) return "the written-back file is refused";
  const std::string diff = fixtures::DiffModels(jrb, back, 5.0e-7);
  if (!diff.empty()) return "the written-back file loads differently: " + diff;
  if (!back.writeFile(fout2)) return "cannot write back a second time";
  CJointedRigidBody again = shelf;
  if (!again.loadFile(fout2)) return "the second written-back file is refused";
  const std::string diff2 = fixtures::DiffModels(back, again, 0);
  return diff2.empty() ? "" : "writing back a loaded file is not a fixed point: " + diff2;
}

}  // namespace fuzz

#endif
