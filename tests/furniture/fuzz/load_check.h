// The design-file reader's contract on one input, shared by the fuzzer and the regression test:
// a refused file leaves the model exactly as it was; an accepted one writes back to a file that
// loads to the same model (within the six-decimal rounding), and writing that model once more
// changes nothing at all. An accepted design can also be solved: a bounded static solve and one
// time step of the application's dynamic feedback neither abort nor leave a non-finite state.
#ifndef TESTS_FURNITURE_FUZZ_LOAD_CHECK_H
#define TESTS_FURNITURE_FUZZ_LOAD_CHECK_H

#include <cmath>
#include <cstdio>
#include <string>

#include "fixtures/furniture_fixtures.h"
#include "furniture/furniture.h"
#include "mechanics/jointed_rigidbody_contact.h"

namespace fuzz {

inline bool IsFinite(const Com::CVector3D& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Empty when every current state, multiplier and corner record of jrb is finite; else the first that is not.
inline std::string FirstNonFinite(const CJointedRigidBody& jrb) {
  for (unsigned int irb = 0; irb < jrb.aRD.size(); ++irb) {
    const CCorpel_Def& rd = jrb.aRD[irb];
    const bool is_rot_finite = std::isfinite(rd.crv[0]) && std::isfinite(rd.crv[1]) && std::isfinite(rd.crv[2]);
    if (!IsFinite(rd.disp) || !is_rot_finite || !IsFinite(rd.velo) || !IsFinite(rd.omega)) {
      return "plank " + std::to_string(irb) + " state";
    }
    for (unsigned int ic = 0; ic < jrb.aFP[irb].aCP.size(); ++ic) {
      const CFrictionPoint& cp = jrb.aFP[irb].aCP[ic];
      if (!std::isfinite(cp.depth) || !IsFinite(cp.anchor)) {
        return "plank " + std::to_string(irb) + " corner " + std::to_string(ic);
      }
    }
  }
  for (unsigned int ifix = 0; ifix < jrb.aJFixForce.size(); ++ifix) {
    for (int k = 0; k < 6; ++k) {
      if (!std::isfinite(jrb.aJFixForce[ifix].lambda[k]) || !std::isfinite(jrb.aJFixForce[ifix].lambda_rate[k])) {
        return "joint " + std::to_string(ifix) + " multipliers";
      }
    }
  }
  return "";
}

// Newton steps of the static solve, fewer than the application's 1000 so that every input stays quick.
constexpr int kStaticSteps = 30;

// Empty when a loaded design solves without a non-finite state: static Newton steps from its
// stored state until the update norm falls below 1e-10, a step fails or kStaticSteps have run;
// separately, one backward-Euler step of 0.02 s with corner switching from the stored state.
inline std::string CheckSolveContract(const CJointedRigidBody& loaded) {
  CJointedRigidBody st = loaded;
  for (int itr = 0; itr < kStaticSteps; ++itr) {
    double norm_res = 0, norm_upd = 0;
    const bool is_applied = Static_UntactAnchor_JointedRigidBodyContactSystem(
        st.aRI, st.aRD, st.aFix, st.aJFixForce, st.aExtForce, st.gravity, st.contact_prop, st.aFP, norm_res, norm_upd);
    if (!is_applied || norm_upd < 1.0e-10) break;
  }
  std::string where = FirstNonFinite(st);
  if (!where.empty()) return "the static solve left a non-finite " + where;
  CJointedRigidBody dy = loaded;
  double norm_res = 0, norm_upd = 0;
  StepTime_BackwardEular_JointedRigidBodyContactSystem(0.02, dy.aRI, dy.aRD, dy.aFix, dy.aJFixForce, dy.aExtForce,
                                                       dy.gravity, dy.contact_prop, dy.mu_s, dy.mu_k, dy.aFP,
                                                       norm_res, norm_upd);
  where = FirstNonFinite(dy);
  return where.empty() ? "" : "the time step left a non-finite " + where;
}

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
  if (!diff2.empty()) return "writing back a loaded file is not a fixed point: " + diff2;
  return CheckSolveContract(jrb);
}

}  // namespace fuzz

#endif
