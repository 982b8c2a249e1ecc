#include "app/plank_adding.h"

#include <cmath>
#include <iostream>
#include <limits>

#include "app/app_state.h"
#include "app/mouse.h"
#include "furniture/joint_connectivity.h"
#include "guidance/edit_mode.h"
#include "guidance/furniture_optimizer.h"
#include "guidance/optimize_furniture.h"
#include "ostrel/matrix3d.h"

namespace {

using Com::CVector3D;

// Below this cosine between a line and a plane's normal the line counts as parallel to the plane:
// the crossing would lie a thousand times farther off than the line's origin is from the plane.
constexpr double kParallelCosine = 1.0e-3;

// Line of sight through the cursor, world: o on the view plane, r unit towards the viewer.
void PickLine(double x, double y, CVector3D& o, CVector3D& r) { camera_des.GetRayVerticalScreen(x, y, o, r); }

bool IsPlank(int irb) { return irb >= 0 && irb < static_cast<int>(jrb.aRI.size()); }

// Parameter t at which the line o + t·r meets the plane through p with normal n; false when the
// line runs parallel (or nearly so) to the plane.
bool MeetPlane(const CVector3D& o, const CVector3D& r, const CVector3D& p, const CVector3D& n, double& t) {
  const double nr = Com::Dot(n, r);
  if (!(std::fabs(nr) > kParallelCosine * n.Length() * r.Length())) return false;
  t = Com::Dot(p - o, n) / nr;
  return std::isfinite(t);
}

// Normal and in-plane axis of each face of the plank a new plank starts on, plank coordinates.
const CVector3D kStartFaceNormal[6] = {CVector3D(1, 0, 0), CVector3D(-1, 0, 0), CVector3D(0, 1, 0),
                                       CVector3D(0, -1, 0), CVector3D(0, 0, 1), CVector3D(0, 0, -1)};
const CVector3D kStartFaceAxis[6] = {CVector3D(0, 0, 1), CVector3D(0, 0, 1), CVector3D(1, 0, 0),
                                     CVector3D(0, 0, 1), CVector3D(0, 1, 0), CVector3D(0, 1, 0)};

// The world axis along which d has its strictly largest component; zero when no component is.
CVector3D DominantAxis(const CVector3D& d) {
  const double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
  if (ax > ay && ax > az) return CVector3D(1, 0, 0);
  if (ay > ax && ay > az) return CVector3D(0, 1, 0);
  if (az > ax && az > ay) return CVector3D(0, 0, 1);
  return CVector3D();
}

// What a press or release in the add mode has under the cursor: the plank (its face and the hit
// point), else the floor where the line of sight meets it at most a metre behind the view plane
// (target −2), else nothing (−1). The target goes to ind_picked_obj.
struct CAddPick {
  int target = -1;
  int face = -1;  // face of a plank hit; −1 for the floor or nothing
  CVector3D hit;
};

CAddPick PickForAdding(double x, double y) {
  CVector3D o, r;
  PickLine(x, y, o, r);
  CAddPick pick;
  unsigned face = 0;
  pick.target = PickBox_Ini(o, -r, pick.hit, face, jrb.aRI);
  if (pick.target >= 0) {
    pick.face = static_cast<int>(face);
  } else {
    const CContactProp& floor = jrb.contact_prop;
    double t = 0;
    if (MeetPlane(o, r, floor.floor_pos, floor.floor_normal, t) && t > -1) {
      pick.target = -2;
      pick.hit = o + t * r;
    }
  }
  ind_picked_obj = pick.target;
  return pick;
}

// Second corner: the cursor carried onto the start face's plane, snapped to the nearer of the two
// lines through the first corner along the face's axis Xs and along Xs × Ns. A line of sight
// parallel to that plane leaves the corner where it is.
void SnapSecondCorner(double x, double y) {
  CVector3D o, r;
  PickLine(x, y, o, r);
  double t = 0;
  if (!MeetPlane(o, r, pos0_addplank, n0_addplank, t)) return;
  const CVector3D p = o + t * r;
  const CVector3D& Xs = x0_addplank;
  const CVector3D Ts = Com::Cross(Xs, n0_addplank);
  const CVector3D A = pos0_addplank + Com::Dot(p - pos0_addplank, Xs) * Xs;
  const CVector3D B = pos0_addplank + Com::Dot(p - pos0_addplank, Ts) * Ts;
  pos1_addplank = (p - B).Length() > (p - A).Length() ? A : B;
}

// Builds the plank whose third corner is under the cursor (press while nPosAddPlank is 2);
// face is the face of the plank this press hit (−1 none).
void CreatePlank(double x, double y, int face) {
  CVector3D p;
  if (!GetPos2AddPlank(p, x, y)) {
    nPosAddPlank = 0;
    return;
  }
  const CContactProp& floor = jrb.contact_prop;
  if (Com::Dot(p - floor.floor_pos, floor.floor_normal) < 0) {
    // Below the floor: carried along the start normal onto it; a start normal along the floor
    // never reaches it, and the press is ignored.
    double t = 0;
    if (!MeetPlane(p, n0_addplank, floor.floor_pos, floor.floor_normal, t)) return;
    p = p + t * n0_addplank;
  }
  if (irb0_addplank != -2 && !IsPlank(irb0_addplank)) {
    std::cout << "the plank the new plank starts on no longer exists: adding abandoned" << std::endl;
    nPosAddPlank = 0;
    return;
  }
  pos2_addplank = p;
  irb2_addplank = ind_picked_obj;
  iface2_addplank = face;
  std::cout << "add plank " << irb0_addplank << " " << iface0_addplank << "    " << irb2_addplank << " "
            << iface2_addplank << std::endl;

  Com::CMatrix3 R;
  // Without a frame the plank has a side of no length, which the model would refuse anyway.
  const bool has_frame = GetAddedPlankFrame(pos0_addplank, pos1_addplank, pos2_addplank, R);
  const double lx = (pos2_addplank - pos1_addplank).Length(), ly = (pos1_addplank - pos0_addplank).Length();
  const double lz = jrb.thickness;
  const CVector3D centre = 0.5 * (pos0_addplank + pos2_addplank);
  jrb_pre = jrb;
  if (has_frame) {
    const bool is_to_other = IsPlank(irb2_addplank) && irb2_addplank != irb0_addplank && iface2_addplank >= 0;
    if (irb0_addplank == -2) {
      jrb.AddRigidBody_Box(lx, ly, lz, jrb.rho, centre, R);
    } else if (!is_to_other) {
      jrb.AddRigidBody_BoxLeg(lx, ly, lz, jrb.rho, centre, R, static_cast<unsigned>(irb0_addplank),
                              static_cast<unsigned>(iface0_addplank));
    } else {
      jrb.AddRigidBody_BoxConnect(lx, ly, lz, jrb.rho, centre, R, static_cast<unsigned>(irb0_addplank),
                                  static_cast<unsigned>(iface0_addplank), static_cast<unsigned>(irb2_addplank),
                                  static_cast<unsigned>(iface2_addplank));
    }
  }
  // Every plank at rest in its design pose, its floor corners anchored where they stand.
  jrb.ClearValue();
  for (unsigned i = 0; i < jrb.aRI.size(); ++i) {
    const CCorpel_Ini& ini = jrb.aRI[i];
    CContactPoints_RigidBody3D& fp = jrb.aFP[i];
    for (unsigned k = 0; k < fp.aCP.size(); ++k) {
      if (!fp.aCP[k].contact) continue;
      fp.aCP[k].anchor = ini.GetInitialPosition(fp.GetPosContactPoint(k, ini.len[0], ini.len[1], 0));
    }
  }
  TakeReplacedDesign(DESIGN_CHANGE::ADD_PLANK);
  nPosAddPlank = 0;
}

// Distance from q to a candidate corner, infinite for a candidate that was not found.
double CandidateDistance(bool is_found, const CVector3D& q, const CVector3D& c) {
  return is_found ? (q - c).Length() : std::numeric_limits<double>::infinity();
}

}  // namespace

bool GetPos2AddPlank(CVector3D& p, double x, double y) {
  CVector3D o, r;
  PickLine(x, y, o, r);
  CVector3D hit;
  unsigned face = 0;
  ind_picked_obj = PickBox_Ini(o, -r, hit, face, jrb.aRI);
  const bool is_along_normal = iface0_addplank == 4 || iface0_addplank == 5 || irb0_addplank < 0;
  const CVector3D d = is_along_normal ? n0_addplank : x0_addplank;
  const CVector3D a = DominantAxis(d);
  const CVector3D& pos1 = pos1_addplank;
  const CVector3D v = pos1 - pos0_addplank;
  if (v.Length() < 1.0e-10) return false;
  p = pos2_addplank;
  // The cursor on the plane through the second corner across the first edge.
  double tq = 0;
  if (!MeetPlane(o, r, pos1, v, tq)) return true;
  const CVector3D q = o + tq * r;
  const int w = ind_picked_obj;
  if (w < 0 || w == irb0_addplank) {
    const CVector3D A = pos1 + Com::Dot(q - pos1, d) * d;
    const CVector3D B = pos1 + Com::Dot(q - pos1, a) * a;
    p = (q - A).Length() > (q - B).Length() ? B : A;
    return true;
  }
  // Over another plank: the second edge ends in that plank's mid-plane, reached along the start
  // normal (A) or the axis (B), or the cursor on that mid-plane moved across to the second corner (F).
  const CCorpel_Ini& pw = jrb.aRI[static_cast<unsigned>(w)];
  const CVector3D nw = pw.GetInitialRotMatrix() * CVector3D(0, 0, 1);
  double tA = 0, tB = 0, tC = 0;
  const bool has_A = MeetPlane(pos1, n0_addplank, pw.pos, nw, tA);
  const bool has_B = MeetPlane(pos1, a, pw.pos, nw, tB);
  const bool has_F = MeetPlane(o, r, pw.pos, nw, tC);
  const CVector3D A = pos1 + tA * n0_addplank;
  const CVector3D B = pos1 + tB * a;
  const CVector3D F = has_F ? Com::GetMinDist_LinePoint(pos1, o + tC * r, v) : CVector3D();
  const double dA = CandidateDistance(has_A, q, A);
  const double dB = CandidateDistance(has_B, q, B);
  const double dF = 3 * CandidateDistance(has_F, q, F);
  if (dB > dA && dF > dA) {
    p = A;
  } else if (dF > dB && dA > dB) {
    p = B;
  } else if (dA > dF && dB > dF) {
    p = F;
  }
  return true;
}

bool GetAddedPlankFrame(const CVector3D& p0, const CVector3D& p1, const CVector3D& p2, Com::CMatrix3& R) {
  const CVector3D edge1 = p1 - p0, edge2 = p2 - p1;
  const double lx = edge2.Length(), ly = edge1.Length();
  if (!(lx > 0) || !(ly > 0)) return false;
  const CVector3D ex = (1.0 / lx) * edge2;
  CVector3D ey = edge1 - Com::Dot(edge1, ex) * ex;
  if (!(ey.Length() > 1.0e-9 * ly)) return false;
  ey.SetNormalizedVector();
  R = Com::CMatrix3::FromColumns(ex, ey, Com::Cross(ex, ey));
  return true;
}

bool CanConnectPlank(const CCorpel_Ini& a, const CCorpel_Ini& b, unsigned& fa, unsigned& fb, CVector3D& q) {
  const CVector3D na = a.GetInitialRotMatrix() * CVector3D(0, 0, 1);
  fa = Com::Dot(b.pos - a.pos, na) > 0 ? 4 : 5;
  const Com::CMatrix3 Rb = b.GetInitialRotMatrix();
  const CVector3D m[4] = {b.pos + Rb * CVector3D(0.5 * b.len[0], 0, 0), b.pos + Rb * CVector3D(-0.5 * b.len[0], 0, 0),
                          b.pos + Rb * CVector3D(0, 0.5 * b.len[1], 0), b.pos + Rb * CVector3D(0, -0.5 * b.len[1], 0)};
  fb = 0;
  double dmin = std::fabs(Com::Dot(m[0] - a.pos, na));
  for (unsigned k = 1; k < 4; ++k) {
    const double dk = std::fabs(Com::Dot(m[k] - a.pos, na));
    if (dk < dmin) {
      dmin = dk;
      fb = k;
    }
  }
  if (dmin > a.len[2]) return false;
  CVector3D p0, p1;
  if (!GetIntersectionOfTwoPlanks(p0, p1, a, b, fa, fb)) return false;
  q = 0.5 * (p0 + p1);
  return true;
}

void AddModePress(double x, double y) {
  const CAddPick pick = PickForAdding(x, y);
  if (nPosAddPlank == 2) {
    CreatePlank(x, y, pick.face);
    return;
  }
  if (nPosAddPlank != 0 || pick.target == -1) return;
  pos0_addplank = pick.hit;
  pos1_addplank = pick.hit;
  irb0_addplank = pick.target;
  iface0_addplank = pick.face;
  if (pick.target >= 0) {
    const Com::CMatrix3 R = jrb.aRI[static_cast<unsigned>(pick.target)].GetInitialRotMatrix();
    n0_addplank = R * kStartFaceNormal[pick.face];
    x0_addplank = R * kStartFaceAxis[pick.face];
  } else {
    n0_addplank = jrb.contact_prop.floor_normal;
    x0_addplank = CVector3D(1, 0, 0);
  }
  nPosAddPlank = 1;
}

void AddModeRelease(double x, double y) {
  PickForAdding(x, y);
  if (nPosAddPlank != 1) return;
  SnapSecondCorner(x, y);
  pos2_addplank = pos1_addplank;
  nPosAddPlank = 2;
}

void AddModeDrag(double x, double y) {
  if (nPosAddPlank == 1) SnapSecondCorner(x, y);
}

void AddModePassiveMotion(double x, double y) {
  if (nPosAddPlank != 2) return;
  CVector3D q;
  if (GetPos2AddPlank(q, x, y)) {
    pos2_addplank = q;
  } else {
    nPosAddPlank = 0;
  }
}

void DeleteModePress(double x, double y) {
  CVector3D o, r, hit;
  PickLine(x, y, o, r);
  unsigned face = 0;
  ind_picked_obj = PickBox_Ini(o, -r, hit, face, jrb.aRI);
  if (ind_picked_obj < 0) return;
  jrb_pre = jrb;
  jrb.DeleteRigidBody(static_cast<unsigned>(ind_picked_obj));
  TakeReplacedDesign(DESIGN_CHANGE::DELETE_PLANK);
}

void DeleteModePassiveMotion(double x, double y) {
  CVector3D o, r, hit;
  PickLine(x, y, o, r);
  unsigned face = 0;
  rigid_edit_mode = HANDLE_NONE;
  ind_picked_obj = PickBox_Ini(o, -r, hit, face, jrb.aRI);
}

void WeightModePress(double x, double y) {
  CVector3D o, r, hit;
  PickLine(x, y, o, r);
  unsigned face = 0;
  const int prev = ind_picked_obj;
  const int irb = PickBox_Ini(o, -r, hit, face, jrb.aRI);
  ind_picked_obj = irb;
  if (irb < 0) {
    rigid_edit_mode = WEIGHT_NONE;
    return;
  }
  const unsigned plank = static_cast<unsigned>(irb);
  unsigned iw = 0;
  while (iw < jrb.aExtForce.size() && jrb.aExtForce[iw].irb != plank) ++iw;
  if (iw < jrb.aExtForce.size()) {
    const CExternalForceOnRigidBody& ef = jrb.aExtForce[iw];
    const CCorpel_Ini& ini = jrb.aRI[plank];
    const CVector3D wp = ini.GetInitialPosition(ef.pos_local);
    const CVector3D k = Com::GetMinDist_LinePoint(wp, o, r);
    if ((k - wp).Length() < 0.05) {
      if (rigid_edit_mode == WEIGHT_SELECTED && prev == irb) {
        jrb_pre = jrb;
        jrb.aExtForce.erase(jrb.aExtForce.begin() + iw);
      } else {
        rigid_edit_mode = WEIGHT_SELECTED;
      }
      return;
    }
    // Inside the ring around the weight, in the plane of the plank's big face.
    double t = 0;
    const bool meets = MeetPlane(o, r, wp, ini.GetInitialRotMatrix() * CVector3D(0, 0, 1), t);
    const bool is_ring = meets && (wp - (o + t * r)).Length() < 1.2 * 0.001 * ef.force.Length();
    rigid_edit_mode = is_ring ? WEIGHT_RING : WEIGHT_NONE;
    return;
  }
  if (prev != irb) return;
  if (rigid_edit_mode == WEIGHT_NONE) rigid_edit_mode = WEIGHT_SELECTED;
  if (rigid_edit_mode != WEIGHT_SELECTED) return;
  jrb_pre = jrb;
  jrb.AddExternalForce(plank, CVector3D(0, 0, 0), 10.0 * jrb.gravity);
}

void WeightModeDrag(double x, double y) {
  CVector3D o, r, o0, r0;
  PickLine(x, y, o, r);
  PickLine(mov_begin_x, mov_begin_y, o0, r0);
  for (CExternalForceOnRigidBody& ef : jrb.aExtForce) {
    if (ef.irb >= jrb.aRI.size()) continue;
    const CCorpel_Ini& ini = jrb.aRI[ef.irb];
    const CVector3D wp = ini.GetInitialPosition(ef.pos_local);
    const CVector3D n = ini.GetInitialRotMatrix() * CVector3D(0, 0, 1);
    const double radius = (0.001 * ef.force).Length();
    if ((Com::GetMinDist_LinePoint(wp, o, r) - wp).Length() <= 0.03) continue;
    double t = 0, t0 = 0;
    if (!MeetPlane(o, r, wp, n, t)) continue;
    const double d_now = (o + t * r - wp).Length();
    if (!(d_now < 1.5 * radius)) continue;
    // The previous cursor at the centre (or seen along the ring plane) gives no ratio.
    if (!MeetPlane(o0, r0, wp, n, t0)) continue;
    const double d_before = (o0 + t0 * r0 - wp).Length();
    if (!(d_before > 1.0e-6)) continue;
    ef.force = (d_now / d_before) * ef.force;
  }
}

void WeightModeRelease() {
  if (imode_userstudy <= FEEDBACK_STATUS || istat_struc != STATUS_JOINT_OVERLOAD) return;
  GetSuggestionModes_JointDurable(aDesModeBound, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aFixDir,
                                  jrb.aNailJoint, jrb.aExtForce, jrb.gravity, jrb.contact_prop, jrb.aFP);
  FillModeSuggestionCells();
  MakeSuggestionSupportMaterial2(jrb, aSggJRB);
}
