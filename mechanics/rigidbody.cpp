/*
 * Keeps the pose, box and time step of planks, and answers geometric questions about their faces
 * and corners. Rotations are stored as crv triples and become matrices only for the moment of use;
 * a changed rotation is composed as a matrix and converted back. A plank point is turned by the
 * initial rotation first and the deformation second, about the initial centre, and then shifted by
 * the displacement.
 */
#include "mechanics/rigidbody.h"

#include <cassert>
#include <cmath>

#include "mechanics/furniture_utility.h"

namespace {

Com::CMatrix3 RotMatrix_CRV(const double crv[3]) {
  Com::CMatrix3 m;
  m.SetRotMatrix_CRV(crv);
  return m;
}

}  // namespace

Com::CVector3D CCorpel_Ini::GetInitialPosition(const Com::CVector3D& p) const {
  return RotMatrix_CRV(crv).MatVec(p) + pos;
}

Com::CMatrix3 CCorpel_Ini::GetInitialRotMatrix() const { return RotMatrix_CRV(crv); }

void CCorpel_Ini::AddRotation_IniLeft(const Com::CMatrix3& M) {
  // M multiplies from the left, so it acts about the world axes after the existing initial
  // rotation; pos is left alone.
  M.MatMat(RotMatrix_CRV(crv)).GetCRV_RotMatrix(crv);
}

void CCorpel_Def::AddRotation_IncRight(const Com::CMatrix3& M) {
  // The increment goes on the right, in the frame in which the solver's rotation unknowns and
  // omega are expressed.
  RotMatrix_CRV(crv).MatMat(M).GetCRV_RotMatrix(crv);
}

namespace {

// Half the box lengths along the plank-local vector v, component by component.
Com::CVector3D HalfLengthsAlong(const CCorpel_Ini& ini, const Com::CVector3D& v) {
  return Com::CVector3D(0.5 * ini.len[0] * v.x, 0.5 * ini.len[1] * v.y, 0.5 * ini.len[2] * v.z);
}

}  // namespace

Com::CVector3D GetFaceCentreLocal(const CCorpel_Ini& ini, unsigned int f) {
  assert(f < 6);
  return HalfLengthsAlong(ini, aFaceNormal[f]);
}

CPlankFace GetPlankFace(const CCorpel_Ini& ini, unsigned int f) {
  assert(f < 6);
  const Com::CMatrix3 R = RotMatrix_CRV(ini.crv);
  CPlankFace face;
  face.N = R * aFaceFrame[f][0];
  // N stays unscaled, while Fc, U and V carry half lengths, so Fc ± U ± V are the corners of the
  // face.
  face.Fc = ini.pos + R * HalfLengthsAlong(ini, aFaceFrame[f][0]);
  face.U = R * HalfLengthsAlong(ini, aFaceFrame[f][1]);
  face.V = R * HalfLengthsAlong(ini, aFaceFrame[f][2]);
  return face;
}

void SetBoxLength_VolumeRatio(CCorpel_Ini& ini, const double len[3]) {
  const double vol0 = ini.len[0] * ini.len[1] * ini.len[2];
  const double vol1 = len[0] * len[1] * len[2];
  // The old volume must be nonzero and has to be read before len is overwritten. Doubling one
  // length doubles the mass, and the inertia below uses this new mass.
  ini.mass *= vol1 / vol0;
  for (int i = 0; i < 3; ++i) ini.len[i] = len[i];
  const double lx2 = len[0] * len[0], ly2 = len[1] * len[1], lz2 = len[2] * len[2];
  const double c = ini.mass * 0.08333333333333333;
  ini.inertia[0] = c * (ly2 + lz2);
  ini.inertia[1] = c * (lz2 + lx2);
  ini.inertia[2] = c * (ly2 + lx2);
}

bool SetBoxLength_KeepDensity(CCorpel_Ini& ini, double lx, double ly) {
  const double vol = ini.len[0] * ini.len[1] * ini.len[2];
  // The negated comparisons also reject NaN. Both tests come before the first write, so a refused
  // call leaves the plank unchanged.
  if (!(vol > 0) || !std::isfinite(vol)) return false;
  if (!(lx > 0) || !(ly > 0) || !std::isfinite(lx) || !std::isfinite(ly)) return false;
  const double rho = ini.mass / vol;
  const double lz = ini.len[2];
  ini.len[0] = lx;
  ini.len[1] = ly;
  ini.mass = rho * lx * ly * lz;
  ini.inertia[0] = ini.mass * (ly * ly + lz * lz) / 12.0;
  ini.inertia[1] = ini.mass * (lz * lz + lx * lx) / 12.0;
  ini.inertia[2] = ini.mass * (lx * lx + ly * ly) / 12.0;
  return true;
}

Com::CMatrix3 CRigidBody3D::GetRotMatrix() const {
  return RotMatrix_CRV(CCorpel_Def::crv).MatMat(RotMatrix_CRV(CCorpel_Ini::crv));
}

Com::CVector3D GetCurrentPosition(const Com::CVector3D& p, const CCorpel_Ini& ini, const CCorpel_Def& def) {
  // Only the arm p is rotated; pos and disp are world vectors added afterwards.
  const Com::CMatrix3 M = RotMatrix_CRV(def.crv).MatMat(RotMatrix_CRV(ini.crv));
  return (M.MatVec(p) + ini.pos) + def.disp;
}

Com::CVector3D CContactPoints_RigidBody3D::GetPosContactPoint(unsigned int i, double lx, double ly, double lz) const {
  assert(i < 4);
  return Com::CVector3D(0.5 * lx * corner[i][0], 0.5 * ly * corner[i][1], 0.5 * lz * corner[i][2]);
}

unsigned int GetContactSideMask(const CContactPoints_RigidBody3D& fp) {
  unsigned int mask = 0;
  for (unsigned int f = 0; f < 4; ++f) {
    const unsigned int* ic = CContactPoints_RigidBody3D::edge_corner[f];
    // An edge counts only when both its end corners are flagged: edges 0 and 2 give mask 5, a
    // single corner gives 0.
    if (fp.aCP[ic[0]].contact && fp.aCP[ic[1]].contact) mask |= 1u << f;
  }
  return mask;
}

void CJoint_Fix_Force::Clear() {
  for (int i = 0; i < 6; ++i) {
    lambda[i] = 0;
    lambda_rate[i] = 0;
  }
}

bool IsRayCollide_Ini(const Com::CVector3D& o, const Com::CVector3D& d, Com::CVector3D& hit, unsigned int& iface,
                      const CCorpel_Ini& ini) {
  bool is_hit = false;
  double key_best = 0;
  for (unsigned int f = 0; f < 6; ++f) {
    const CPlankFace face = GetPlankFace(ini, f);
    double s = 0, u = 0;
    if (!IsRayCollideQuad(o, d, face.Fc, face.N, face.U, face.V, s, u)) continue;
    const Com::CVector3D X = face.Fc + s * face.U + u * face.V;
    // Smallest (X − o)·d wins, crossings behind o included: a pick ray starts on the plane through
    // the camera's centre, so the face the viewer sees may lie behind its origin.
    const double key = Dot(X - o, d);
    // On equal keys the lower face index stays. Without a crossing, hit and iface are not written.
    if (is_hit && !(key < key_best)) continue;
    is_hit = true;
    key_best = key;
    hit = X;
    iface = f;
  }
  return is_hit;
}

void UpdateSolution_BackwardEular(CCorpel_Def& def, const double* x, double dt, bool is_first_iter) {
  // Each call advances the pose by a full dt, so a second iteration would move the body twice.
  assert(is_first_iter);
  def.velo += Com::CVector3D(x[0], x[1], x[2]);
  // Uses the velocity just updated, as backward Euler requires: velo 1 plus increment 1 with dt =
  // 0.1 moves the body by 0.2.
  def.disp += dt * def.velo;
  def.omega += Com::CVector3D(x[3], x[4], x[5]);
  Com::CMatrix3 rot;
  rot.SetRotMatrix_Cartesian(dt * def.omega);
  def.AddRotation_IncRight(rot);
}
