#include "mechanics/rigidbody.h"

#include <cassert>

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

void CCorpel_Ini::AddRotation_IniLeft(const Com::CMatrix3& M) {
  M.MatMat(RotMatrix_CRV(crv)).GetCRV_RotMatrix(crv);
}

void CCorpel_Def::AddRotation_IncRight(const Com::CMatrix3& M) {
  RotMatrix_CRV(crv).MatMat(M).GetCRV_RotMatrix(crv);
}

Com::CMatrix3 CRigidBody3D::GetRotMatrix() const {
  return RotMatrix_CRV(CCorpel_Def::crv).MatMat(RotMatrix_CRV(CCorpel_Ini::crv));
}

Com::CVector3D GetCurrentPosition(const Com::CVector3D& p, const CCorpel_Ini& ini, const CCorpel_Def& def) {
  const Com::CMatrix3 M = RotMatrix_CRV(def.crv).MatMat(RotMatrix_CRV(ini.crv));
  return (M.MatVec(p) + ini.pos) + def.disp;
}

Com::CVector3D CContactPoints_RigidBody3D::GetPosContactPoint(unsigned int i, double lx, double ly, double lz) const {
  assert(i < 4);
  return Com::CVector3D(0.5 * lx * corner[i][0], 0.5 * ly * corner[i][1], 0.5 * lz * corner[i][2]);
}

void CJoint_Fix_Force::Clear() {
  for (int i = 0; i < 6; ++i) {
    lambda[i] = 0;
    lambda_rate[i] = 0;
  }
}

bool IsRayCollide_Ini(const Com::CVector3D& o, const Com::CVector3D& d, Com::CVector3D& hit, unsigned int& iface,
                      const CCorpel_Ini& ini) {
  const Com::CMatrix3 R = RotMatrix_CRV(ini.crv);
  const auto half_len = [&ini](const Com::CVector3D& v) {
    return Com::CVector3D(0.5 * ini.len[0] * v.x, 0.5 * ini.len[1] * v.y, 0.5 * ini.len[2] * v.z);
  };
  bool is_hit = false;
  double key_best = 0;
  for (unsigned int f = 0; f < 6; ++f) {
    const Com::CVector3D N = R.MatVec(aFaceFrame[f][0]);
    const Com::CVector3D Fc = R.MatVec(half_len(aFaceFrame[f][0])) + ini.pos;
    const Com::CVector3D A = R.MatVec(half_len(aFaceFrame[f][1]));
    const Com::CVector3D B = R.MatVec(half_len(aFaceFrame[f][2]));
    double s = 0, u = 0;
    if (!IsRayCollideQuad(o, d, Fc, N, A, B, s, u)) continue;
    const Com::CVector3D X = Fc + s * A + u * B;
    // Smallest (X − o)·d wins, crossings behind o included: a pick ray starts on the plane through
    // the camera's centre, so the face the viewer sees may lie behind its origin.
    const double key = Dot(X - o, d);
    if (is_hit && !(key < key_best)) continue;
    is_hit = true;
    key_best = key;
    hit = X;
    iface = f;
  }
  return is_hit;
}

void UpdateSolution_BackwardEular(CCorpel_Def& def, const double* x, double dt, bool is_first_iter) {
  assert(is_first_iter);
  def.velo += Com::CVector3D(x[0], x[1], x[2]);
  def.disp += dt * def.velo;
  def.omega += Com::CVector3D(x[3], x[4], x[5]);
  Com::CMatrix3 rot;
  rot.SetRotMatrix_Cartesian(dt * def.omega);
  def.AddRotation_IncRight(rot);
}
