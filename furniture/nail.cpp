#include "furniture/nail.h"

#include <cassert>
#include <cmath>

#include "furniture/joint_connectivity.h"
#include "ostrel/matrix3d.h"

void PlaceNailsToJoint(std::vector<CNailJoint>& aNailJoint, const std::vector<CCorpel_Ini>& aRI,
                       const std::vector<CJoint_Fix>& aFix,
                       const std::vector<std::pair<unsigned, unsigned>>& aFixDir) {
  assert(aNailJoint.size() == aFix.size());
  assert(aNailJoint.size() == aFixDir.size());
  for (unsigned ifix = 0; ifix < aFix.size(); ++ifix) {
    const unsigned idir0 = aFixDir[ifix].first;
    const unsigned idir1 = aFixDir[ifix].second;
    assert(idir0==4 || idir0==5);
    CNailJoint& nail = aNailJoint[ifix];
    const double H = nail.pitch;
    nail.aPosHead.clear();
    // A non-positive pitch would divide by zero or never end the row of nails.
    if (!(H > 0) || !std::isfinite(H)) continue;
    const CCorpel_Ini& ri0 = aRI[aFix[ifix].irb0];
    const CCorpel_Ini& ri1 = aRI[aFix[ifix].irb1];
    Com::CVector3D p0, p1;
    if (!GetIntersectionOfTwoPlanks(p0, p1, ri0, ri1, idir0, idir1)) continue;
    const double L = (p1 - p0).Length();
    // A zero-length segment has no direction: its one head sits at p0.
    const Com::CVector3D dir = (L > 0) ? (1.0 / L) * (p1 - p0) : Com::CVector3D(0, 0, 0);
    double nd = 1;
    // The count is taken with a margin of 1e-9 nail: a joint a whole number of pitches long then
    // gets its nails whatever the rounding of its length, instead of one fewer on some lengths
    // (0.6 m at 0.02 m) and a count that flickers as repairs round the length.
    if (L - 2 * H > 0) nd = std::floor((L - 2 * H) / H + 1 + 1.0e-9);
    if (nd > kMaxNailsPerJoint) nd = kMaxNailsPerJoint;
    const unsigned n = static_cast<unsigned>(nd);
    const double s = (L - H) / n;
    const Com::CMatrix3 R1 = ri1.GetInitialRotMatrix();
    // Through the first plank: the heads land on its far big face.
    const Com::CVector3D o = ri0.len[2] * (R1 * aFaceNormal[idir1]);
    for (unsigned k = 0; k < n; ++k) {
      nail.aPosHead.push_back(p0 + ((k + 1) * s) * dir + o);
    }
  }
}
