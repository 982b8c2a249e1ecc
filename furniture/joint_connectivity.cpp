/*
 * Computes where two plank faces meet and repairs planks, joint points and floor contact so that
 * they fit together again. One repair takes the joints in turn, carrying an edge face of the
 * second plank onto the first plank's big face. The other lowers a summed distance energy by one
 * gradient step over all planks and joints. aFixDir runs parallel to aFix and names the face each
 * joint uses on its first and second plank: 0 to 3 are edge faces, 4 and 5 big faces.
 */
#include "furniture/joint_connectivity.h"

#include <cassert>
#include <cmath>

#include "mechanics/furniture_utility.h"

namespace {

// Face coordinates (s, t) of P on the face, projected along its normal.
void GetFaceCoord(const Com::CVector3D& P, const CPlankFace& face, double& s, double& t) {
  s = t = 0;  // the projection along the unit normal itself always writes them
  // The ray runs from P along the face's own normal, so s and t describe P's foot on the plane in
  // units of U and V: ±1 is the border.
  IsRayCollideQuad(P, face.N, face.Fc, face.N, face.U, face.V, s, t);
}

// Moves an end (sa, ta) lying outside the face rectangle along the line towards (sb, tb) onto the
// first border it crosses while inside the other coordinate's range; false when there is none.
bool ClipEndToFace(double sa, double ta, double sb, double tb, double& s, double& t) {
  double c_best = 0;
  bool found = false;
  auto consider = [&](double c, double other) {
    // c runs from 0 at the outside end to 1 at the other. From (3, 0) towards (0, 0), border s = 1
    // gives c = (1 − 3) / (0 − 3) = 2/3 and is taken; s = −1 gives 4/3, beyond the other end.
    if (c > 0 && c < 1 && other > -1 && other < 1 && (!found || c < c_best)) {
      c_best = c;
      found = true;
    }
  };
  if (std::fabs(tb - ta) > 1.0e-5) {
    for (double border : {1.0, -1.0}) {
      const double c = (border - ta) / (tb - ta);
      consider(c, (1 - c) * sa + c * sb);
    }
  }
  if (std::fabs(sb - sa) > 1.0e-5) {
    for (double border : {1.0, -1.0}) {
      const double c = (border - sa) / (sb - sa);
      consider(c, (1 - c) * ta + c * tb);
    }
  }
  if (!found) return false;
  s = (1 - c_best) * sa + c_best * sb;
  t = (1 - c_best) * ta + c_best * tb;
  return true;
}

bool IsInsideFace(double s, double t) { return std::fabs(s) <= 1 && std::fabs(t) <= 1; }

// Box lengths after moving edge face f (0–3) outwards by d.
void GrowEdgeFace(const CCorpel_Ini& ri, unsigned f, double d, double& lx, double& ly) {
  lx = ri.len[0];
  ly = ri.len[1];
  // Only the size changes here. The caller has to shift the centre by d/2 along the face normal,
  // or the opposite face would move as well. A negative d shrinks the box.
  if (f == 0 || f == 1) lx += d;
  else ly += d;
}

}  // namespace

bool GetIntersectionOfTwoPlanks(Com::CVector3D& p0, Com::CVector3D& p1, const CCorpel_Ini& ri0,
                                const CCorpel_Ini& ri1, unsigned f0, unsigned f1) {
  assert(f0 < 6 && f1 < 6);
  const CPlankFace face0 = GetPlankFace(ri0, f0);
  const CPlankFace face1 = GetPlankFace(ri1, f1);
  const double nn = Com::Dot(face0.N, face1.N);
  if (std::fabs(nn) < kMinFaceNormalDot) return false;
  if (!(face0.U.DLength() > 0) || !(face0.V.DLength() > 0)) return false;
  // Solves (Fc1 + tau·N1 − Fc0)·N0 = 0, so M is the centre of face 1 carried onto the plane of
  // face 0.
  const double tau = Com::Dot(face0.Fc - face1.Fc, face0.N) / nn;
  const Com::CVector3D M = face1.Fc + tau * face1.N;
  double sA, tA, sB, tB;
  GetFaceCoord(M + face1.U, face0, sA, tA);
  GetFaceCoord(M - face1.U, face0, sB, tB);
  double sA1 = sA, tA1 = tA, sB1 = sB, tB1 = tB;
  // Both clips work from the unclipped ends, so neither affects the other. With ends at s = 2 and
  // s = −2 on t = 0, each first crosses a border at c = 0.25, giving s = 1 and s = −1.
  if (!IsInsideFace(sA, tA) && !ClipEndToFace(sA, tA, sB, tB, sA1, tA1)) return false;
  if (!IsInsideFace(sB, tB) && !ClipEndToFace(sB, tB, sA, tA, sB1, tB1)) return false;
  p0 = face0.Fc + sA1 * face0.U + tA1 * face0.V;
  p1 = face0.Fc + sB1 * face0.U + tB1 * face0.V;
  return true;
}

// Each joint sees the planks as earlier joints left them, so the order of aFix matters where
// joints share a plank.
void EnforceJointConnectivity_ChangeBoxLen(std::vector<CCorpel_Ini>& aRI, std::vector<CJoint_Fix>& aFix,
                                           const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                                           bool is_extend) {
  for (unsigned ifix = 0; ifix < aFix.size(); ++ifix) {
    const unsigned idir0 = aFixDir[ifix].first;
    const unsigned idir1 = aFixDir[ifix].second;
    assert(idir0==4 || idir0==5);
    if (idir1 == 4 || idir1 == 5) continue;  // face to face: nothing to carry
    CCorpel_Ini& ri0 = aRI[aFix[ifix].irb0];
    CCorpel_Ini& ri1 = aRI[aFix[ifix].irb1];
    const CPlankFace face0 = GetPlankFace(ri0, idir0);
    const CPlankFace face1 = GetPlankFace(ri1, idir1);
    const double nn = Com::Dot(face0.N, face1.N);
    if (std::fabs(nn) < kMinFaceNormalDot) continue;  // perpendicular faces: no defined carry
    const double d = Com::Dot(face0.Fc - face1.Fc, face0.N) / nn;
    Com::CVector3D p0, p1;
    Com::CVector3D& p = aFix[ifix].pos_joint;
    if (GetIntersectionOfTwoPlanks(p0, p1, ri0, ri1, idir0, idir1)) p = 0.5 * (p0 + p1);
    else p = face1.Fc + d * face1.N;
    double lx1, ly1;
    GrowEdgeFace(ri1, idir1, d, lx1, ly1);
    // The centre may move only if the new size was accepted. With d = 0.02 a length of 0.40
    // becomes 0.42 and the centre moves 0.01, leaving the opposite face in place.
    if (SetBoxLength_KeepDensity(ri1, lx1, ly1)) ri1.pos += (0.5 * d) * face1.N;
    if (!is_extend) continue;
    double s, t;
    GetFaceCoord(p, face0, s, t);
    Com::CVector3D D = ri0.GetInitialRotMatrix() * Com::CVector3D(1, 0, 0);
    // The face's diagonals split it into four regions, and only the two at the x ends lead to a
    // lengthening: (0.9, 0.2) keeps D, (−0.9, 0.2) flips it, (0.3, 0.5) is skipped.
    if (s < -std::fabs(t)) D = -D;
    else if (!(s > std::fabs(t))) continue;
    const double len0 = Com::Dot(p - face0.Fc, D);
    if (!(len0 > 0)) continue;  // rounding at the face centre; the region test means it is positive
    // The end has to reach one thickness of the second plank past the joint. For length 0.6, len0
    // 0.295 and thickness 0.012, ext is 0.007 and the centre shifts by 0.0035. A plank already
    // long enough is not shortened.
    const double ext = len0 + ri1.len[2] - 0.5 * ri0.len[0];
    if (ext > 0 && SetBoxLength_KeepDensity(ri0, ri0.len[0] + ext, ri0.len[1])) ri0.pos += (0.5 * ext) * D;
  }
}

void EnforceContact_ChangeBoxLen(std::vector<CCorpel_Ini>& aRI, std::vector<CContactPoints_RigidBody3D>& aFP,
                                 const Com::CVector3D& floor_normal, const Com::CVector3D& floor_pos) {
  assert(aFP.size() == aRI.size());
  for (unsigned irb = 0; irb < aRI.size(); ++irb) {
    CCorpel_Ini& ri = aRI[irb];
    std::vector<CFrictionPoint>& aCP = aFP[irb].aCP;
    const unsigned mask = GetContactSideMask(aFP[irb]);
    unsigned f;
    if (mask == 1) f = 0;
    else if (mask == 2) f = 1;
    else if (mask == 4) f = 2;
    else if (mask == 8) f = 3;
    else continue;
    const CPlankFace face = GetPlankFace(ri, f);
    const double nn = Com::Dot(floor_normal, face.N);
    if (std::fabs(nn) < kMinFaceNormalDot) continue;  // edge face parallel to the floor's normal plane
    const double G = Com::Dot(floor_pos - face.Fc, floor_normal) / nn;
    double lx, ly;
    GrowEdgeFace(ri, f, G, lx, ly);
    // The lengths are written directly, not through SetBoxLength_KeepDensity, so unusable sizes
    // must be turned away before anything changes.
    if (!(lx > 0) || !(ly > 0) || !std::isfinite(lx) || !std::isfinite(ly)) continue;
    ri.len[0] = lx;
    ri.len[1] = ly;
    ri.pos += (0.5 * G) * face.N;
    // Has to follow the new lengths and centre, as the corner positions depend on both.
    for (unsigned ic : CContactPoints_RigidBody3D::edge_corner[f]) {
      aCP[ic].anchor = ri.GetInitialPosition(aFP[irb].GetPosContactPoint(ic, ri.len[0], ri.len[1], ri.len[2]));
    }
  }
}

namespace {

// Connectivity energy of joint point p on face f of one plank.
double JointEnergyOnFace(const CCorpel_Ini& ri, unsigned f, const Com::CVector3D& p) {
  const CPlankFace face = GetPlankFace(ri, f);
  // A big face only wants the point in its plane, leaving it free to slide across the plank; an
  // edge face draws it to the face centre in all directions.
  if (f == 4 || f == 5) {
    const double sigma = Com::Dot(face.N, p - face.Fc);
    return 0.5 * sigma * sigma;
  }
  return 0.5 * (face.Fc - p).DLength();
}

void AddSensJoint(std::pair<Com::CVector3D, Com::CVector3D>& dPosRot, Com::CVector3D& dLen,
                  Com::CVector3D& dJoint, unsigned f, const CCorpel_Ini& ri, const Com::CVector3D& p) {
  const Com::CMatrix3 R = ri.GetInitialRotMatrix();
  if (f == 4 || f == 5) AddSensJointOnFace(dPosRot, dLen, dJoint, f, p, ri.pos, R, ri.len[0], ri.len[1], ri.len[2]);
  else AddSensJointOnEdge(dPosRot, dLen, dJoint, f, p, ri.pos, R, ri.len[0], ri.len[1], ri.len[2]);
}

}  // namespace

double JointConnectivityEnergy(const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                               const std::vector<std::pair<unsigned, unsigned>>& aFixDir) {
  double E = 0;
  for (unsigned ifix = 0; ifix < aFix.size(); ++ifix) {
    const CJoint_Fix& jf = aFix[ifix];
    E += JointEnergyOnFace(aRI[jf.irb0], aFixDir[ifix].first, jf.pos_joint);
    E += JointEnergyOnFace(aRI[jf.irb1], aFixDir[ifix].second, jf.pos_joint);
  }
  return E;
}

void AddSensJointOnEdge(std::pair<Com::CVector3D, Com::CVector3D>& dPosRot, Com::CVector3D& dLen,
                        Com::CVector3D& dJoint, unsigned f, const Com::CVector3D& p, const Com::CVector3D& pos,
                        const Com::CMatrix3& R, double lx, double ly, double lz) {
  const Com::CVector3D& n = aFaceNormal[f];
  const Com::CVector3D l(lx, ly, lz);
  const Com::CVector3D h = R * Hadamard(0.5 * l, n);
  const Com::CVector3D Fc = pos + h;
  const Com::CVector3D r = p - pos;
  dJoint += p - Fc;
  dPosRot.first += Fc - p;
  // A small left rotation θ moves Fc by θ×h, changing the energy by θ·(h×(Fc − p)). Since Fc − p =
  // h − r and h×h = 0, −h×r remains.
  dPosRot.second -= Com::Cross(h, r);
  // Lengthening axis i by dl moves Fc by n_i·dl/2 along that axis. Multiplied by Fc − p this gives
  // n_i²·l_i/4 − n_i·(Rᵀr)_i/2, and n_i² equals |n_i| for axis-aligned normals.
  dLen += 0.25 * Hadamard(l, aFaceNormalAbs[f]) - 0.5 * Hadamard(n, R.MatVecTrans(r));
}

void AddSensJointOnFace(std::pair<Com::CVector3D, Com::CVector3D>& dPosRot, Com::CVector3D& dLen,
                        Com::CVector3D& dJoint, unsigned f, const Com::CVector3D& p, const Com::CVector3D& pos,
                        const Com::CMatrix3& R, double lx, double ly, double lz) {
  const Com::CVector3D& n = aFaceNormal[f];
  const Com::CVector3D N = R * n;
  const Com::CVector3D Fc = pos + R * Hadamard(0.5 * Com::CVector3D(lx, ly, lz), n);
  const Com::CVector3D r = p - pos;
  const double sigma = Com::Dot(N, p - Fc);
  dJoint += sigma * N;
  dPosRot.first -= sigma * N;
  // σ is N·r less half the box length along n, so a rotation acts on it only through N.
  dPosRot.second -= sigma * Com::Cross(r, N);
  dLen -= (0.5 * sigma) * aFaceNormalAbs[f];
}

void GetSensitivityJCE_InitialConfigBox(std::vector<std::pair<Com::CVector3D, Com::CVector3D>>& aDiffPosRot,
                                        std::vector<Com::CVector3D>& aDiffLen,
                                        std::vector<Com::CVector3D>& aDiffJoint,
                                        const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                                        const std::vector<std::pair<unsigned, unsigned>>& aFixDir) {
  const std::size_t nrb0 = aDiffPosRot.size(), nlen0 = aDiffLen.size(), nfix0 = aDiffJoint.size();
  aDiffPosRot.resize(nrb0 + aRI.size());
  aDiffLen.resize(nlen0 + aRI.size());
  aDiffJoint.resize(nfix0 + aFix.size());
  // Entries 0 to n−1 accumulate; on empty lists these are the appended ones.
  for (unsigned ifix = 0; ifix < aFix.size(); ++ifix) {
    const CJoint_Fix& jf = aFix[ifix];
    AddSensJoint(aDiffPosRot[jf.irb0], aDiffLen[jf.irb0], aDiffJoint[ifix], aFixDir[ifix].first, aRI[jf.irb0],
                 jf.pos_joint);
    AddSensJoint(aDiffPosRot[jf.irb1], aDiffLen[jf.irb1], aDiffJoint[ifix], aFixDir[ifix].second, aRI[jf.irb1],
                 jf.pos_joint);
  }
}

void EnforceJointConnectivity_ChangeBoxPosRotLen(std::vector<CCorpel_Ini>& aRI, std::vector<CJoint_Fix>& aFix,
                                                 const std::vector<std::pair<unsigned, unsigned>>& aFixDir) {
  std::vector<std::pair<Com::CVector3D, Com::CVector3D>> aDiffPosRot;
  std::vector<Com::CVector3D> aDiffLen, aDiffJoint;
  // The whole gradient is taken before anything moves, so the order of planks and joints has no
  // influence.
  GetSensitivityJCE_InitialConfigBox(aDiffPosRot, aDiffLen, aDiffJoint, aRI, aFix, aFixDir);
  const double step = 0.2;
  for (unsigned irb = 0; irb < aRI.size(); ++irb) {
    CCorpel_Ini& ri = aRI[irb];
    ri.pos -= step * aDiffPosRot[irb].first;
    Com::CMatrix3 dR;
    dR.SetRotMatrix_Cartesian(-step * aDiffPosRot[irb].second);
    ri.AddRotation_IniLeft(dR);
    // The z part of the length gradient is not applied, so the thickness stays as it is.
    SetBoxLength_KeepDensity(ri, ri.len[0] - step * aDiffLen[irb].x, ri.len[1] - step * aDiffLen[irb].y);
  }
  for (unsigned ifix = 0; ifix < aFix.size(); ++ifix) aFix[ifix].pos_joint -= step * aDiffJoint[ifix];
}
