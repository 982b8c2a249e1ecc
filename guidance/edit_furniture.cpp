#include "guidance/edit_furniture.h"

#include <cassert>
#include <cmath>

namespace {

// Unit axis k of the plank frame.
Com::CVector3D Axis(int k) {
  Com::CVector3D e;
  e[k] = 1;
  return e;
}

// World point on the line of sight through the screen point (x, y), view units, and that line's
// direction (towards the viewer).
Com::CVector3D ScreenPoint(double x, double y, const Com::CMatrix3& M, const Com::CVector3D& s,
                           const Com::CVector3D& c) {
  return M.MatVecTrans(Com::CVector3D(x, y, 0) - s) + c;
}

// Sine of the signed angle the cursor turns about the axis a through P0, seen along the lines of
// sight; 0 when the axis lies in the screen plane or a cursor line passes through the pivot.
double TurnStep(const Com::CVector3D& P0, const Com::CVector3D& a, double x0, double y0, double x1, double y1,
                const Com::CMatrix3& M, const Com::CVector3D& s, const Com::CVector3D& c) {
  const Com::CVector3D view = M.MatVecTrans(Com::CVector3D(0, 0, 1));
  const double va = Com::Dot(view, a);
  if (std::fabs(va) < 1.0e-6 * a.Length()) return 0;
  const auto on_plane = [&](double x, double y) {
    const Com::CVector3D p = ScreenPoint(x, y, M, s, c);
    return p + (Com::Dot(P0 - p, a) / va) * view;
  };
  const Com::CVector3D rho0 = on_plane(x0, y0) - P0;
  const Com::CVector3D rho1 = on_plane(x1, y1) - P0;
  const double ll = rho0.Length() * rho1.Length();
  if (!(ll > 0)) return 0;
  return Com::Dot(Com::Cross(rho0, rho1), a) / ll;
}

}  // namespace

void PickAPlank_Ini(int& imode, int& iplank, unsigned& face, Com::CVector3D& hit, CDesignSensitivity& desSens,
                    const Com::CVector3D& o, const Com::CVector3D& d, const std::vector<CCorpel_Ini>& aRI,
                    const std::vector<CJoint_Fix>& aFix, const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                    const std::vector<CContactPoints_RigidBody3D>& aFP, double v, const CContactProp& prop) {
  // The reversed line makes the plank nearest to the viewer win.
  const int k = PickBox_Ini(o, -d, hit, face, aRI);
  desSens.Initialize(static_cast<unsigned>(aRI.size()), static_cast<unsigned>(aFix.size()));
  int s = imode;
  const int p = iplank;
  if (s == HANDLE_NONE || p < 0 || p >= static_cast<int>(aRI.size())) {
    iplank = k;
    imode = HANDLE_SET_MOVE;
    return;
  }
  assert(aFP.size() == aRI.size());
  const unsigned irb = static_cast<unsigned>(p);
  const unsigned contact = GetContactSideMask(aFP[irb]);
  const auto activate = [&](int h) {
    GetDesignSensitivity(desSens, aRI, aFix, aFixDir, irb, static_cast<unsigned>(DesignModeOfHandle(h)), contact, prop);
    imode = h;
  };
  // A click that drops the handle sets: on the selected plank the next set is offered, elsewhere
  // the plank hit (or none) is selected with its move arrows.
  const auto miss = [&](int next_set) {
    if (k == p) {
      imode = next_set;
    } else {
      iplank = k;
      imode = HANDLE_SET_MOVE;
    }
  };
  if (s >= 0 && s <= 2) {
    // An active move arrow stays active anywhere near its whole axis line.
    const Com::CVector3D axis = aRI[irb].GetInitialRotMatrix() * Axis(s);
    const double dist = Com::GetMinDist_LineLine(aRI[irb].pos, axis, o, d);
    if (dist > 0 && dist < 0.03 * v) {
      activate(s);
      return;
    }
    s = HANDLE_SET_MOVE;
  }
  if (s == HANDLE_SET_MOVE) {
    const int h = PickRigidBodyEditMode(o, d, aRI, aFP[irb], irb, aFix, aFixDir, PARAM_PLANK_POS, v);
    if (h >= 0) activate(h);
    else miss(HANDLE_SET_ROT);
  } else if (s == HANDLE_SET_ROT || (s >= 3 && s <= 5)) {
    const int h = PickRigidBodyEditMode(o, d, aRI, aFP[irb], irb, aFix, aFixDir, PARAM_PLANK_ROT, v);
    if (h >= 0) activate(h);
    else miss(HANDLE_SET_LEN);
  } else if (s == HANDLE_SET_LEN || s > 5) {
    const int h = PickRigidBodyEditMode(o, d, aRI, aFP[irb], irb, aFix, aFixDir, PARAM_PLANK_LEN, v);
    if (h >= 0) activate(h);
    else miss(HANDLE_SET_MOVE);
  }
}

double DragAPlank(unsigned irb, int h, const std::vector<CCorpel_Ini>& aRI, const std::vector<CCorpel_Def>& /*aRD*/,
                  const std::vector<CJoint_Fix>& aFix, const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                  const std::vector<CJoint_Fix_Force>& /*aJFixForce*/,
                  const std::vector<CContactPoints_RigidBody3D>& aFP, double x0, double y0, double x1, double y1,
                  const Com::CMatrix3& M, const Com::CVector3D& s, const Com::CVector3D& c) {
  if (h < 0 || h > 9) return 0;
  assert(irb < aRI.size() && irb < aFP.size());
  const CCorpel_Ini& ini = aRI[irb];
  const Com::CMatrix3 R = ini.GetInitialRotMatrix();
  if (h >= 3 && h <= 5) {
    const Com::CVector3D a = R * Axis(h - 3);
    // The ring about y of a plank held at one x end alone turns about that end, where it is drawn.
    const Com::CVector3D P0 = h == 4 ? GetRingPivot(ini, GetPlankHandles(irb, aFP[irb], aFix, aFixDir)) : ini.pos;
    return TurnStep(P0, a, x0, y0, x1, y1, M, s, c);
  }
  // Screen image of the handle's direction: the unit axis of a move arrow, half the plank axis
  // (pointing out of its end) of a resize arrow.
  Com::CVector3D w;
  if (h <= 2) {
    w = R * Axis(h);
  } else {
    const int j = h - 6;
    w = R * ((j % 2 == 0 ? -0.5 : 0.5) * Axis(j / 2));
  }
  const Com::CVector3D ws = M * w;
  const double tr = ws.x * ws.x + ws.y * ws.y;
  if (!(tr > 1.0e-12 * w.DLength())) return 0;
  return (ws.x * (x1 - x0) + ws.y * (y1 - y0)) / tr;
}

void FlipJoint(unsigned ifix, const std::vector<CCorpel_Ini>& aRI, std::vector<CJoint_Fix>& aFix,
               std::vector<std::pair<unsigned, unsigned>>& aFixDir) {
  if (ifix >= aFix.size()) return;
  assert(aFixDir.size() == aFix.size());
  CJoint_Fix& jf = aFix[ifix];
  const unsigned idir0 = aFixDir[ifix].first;
  const unsigned idir1 = aFixDir[ifix].second;
  assert(idir0 == 4 || idir0 == 5);
  const CPlankFace face0 = GetPlankFace(aRI[jf.irb0], idir0);
  const Com::CVector3D c1 = GetPlankFace(aRI[jf.irb1], idir1).Fc;
  // In-plane offset of the edge plank's face centre from the big face's centre, in units of the
  // big face's half length (u1) and half width (u2).
  const Com::CVector3D& N0 = face0.N;
  const Com::CVector3D D = c1 + (Com::Dot(face0.Fc - c1, N0) / Com::Dot(N0, N0)) * N0 - face0.Fc;
  const double u1 = Com::Dot(face0.U, D) / Com::Dot(face0.U, face0.U);
  const double u2 = Com::Dot(face0.V, D) / Com::Dot(face0.V, face0.V);
  unsigned edge;
  Com::CVector3D V;
  if (u2 > std::fabs(u1)) {
    edge = 2;
    V = face0.V;
  } else if (u2 < -std::fabs(u1)) {
    edge = 3;
    V = -face0.V;
  } else if (u1 > std::fabs(u2)) {
    edge = 0;
    V = face0.U;
  } else if (u1 < -std::fabs(u2)) {
    edge = 1;
    V = -face0.U;
  } else {
    // On a diagonal of the face, or at its centre: no edge is nearer than another.
    return;
  }
  const Com::CVector3D z1 = aRI[jf.irb1].GetInitialRotMatrix() * Com::CVector3D(0, 0, 1);
  const unsigned big = Com::Dot(z1, V) > 0 ? 5 : 4;
  const unsigned irb0 = jf.irb0;
  jf.irb0 = jf.irb1;
  jf.irb1 = irb0;
  aFixDir[ifix] = std::make_pair(big, edge);
}
