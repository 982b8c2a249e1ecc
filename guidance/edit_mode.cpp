/*
 * Turns an edit of one plank into rates of change of the design, and finds which plank or handle a
 * pick line meets. Floor contacts and joints are first reduced to masks of held sides, and
 * IsAliveMode judges from these which modes are allowed, both for sensitivities and for handles.
 * GetDesignSensitivity sets the plank's own rates, corrects them at the floor, then carries them
 * to joined planks; each step reads what the one before wrote, so the order matters. Picking
 * measures distances from the line to handle tips or ring samples, and DesignModeOfHandle leads
 * from a handle back to its mode.
 */
#include "guidance/edit_mode.h"

#include <cassert>
#include <cmath>
#include <iostream>

#include "furniture/joint_connectivity.h"
#include "mechanics/rigid_contact_ls.h"
#include "ostrel/matrix3d.h"

namespace {

// Rate of the design position of the plank-local point q (q = M·lengths) under the plank's rates.
Com::CVector3D PointRate(const CCorpel_Ini& ini, const CDesignSensPlank& ds, const Com::CVector3D& q,
                         const Com::CMatrix3& M) {
  // Chain rule over position, rotation and lengths. M lets q move with the lengths: for a face
  // centre it is HalfDiag of the face normal, so a length rate of 1 moves that centre outwards by
  // 0.5.
  Com::CMatrix3 dPos, dRot, dPar;
  GetSensitivityInitialPointOnRigidBody(dPos, dRot, dPar, ini, q, M);
  return dPos * ds.dpos + dRot * ds.drot + dPar * ds.dlen;
}

// ½·diag(n): the face centre's derivative by the box lengths, plank frame.
Com::CMatrix3 HalfDiag(const Com::CVector3D& n) {
  // Writes the diagonal alone and counts on a new matrix being zero elsewhere. For n = (-1, 0, 0)
  // and a length of 2 the product with the lengths is (-1, 0, 0), the centre of the -x face.
  Com::CMatrix3 M;
  M.mat[0] = 0.5 * n.x;
  M.mat[4] = 0.5 * n.y;
  M.mat[8] = 0.5 * n.z;
  return M;
}

// Length (faces 0, 1) or width (faces 2, 3) rate of the plank that an edge face f grows along.
double& EdgeLengthRate(CDesignSensPlank& ds, unsigned f) { return f < 2 ? ds.dlen.x : ds.dlen.y; }

}  // namespace

// Gives the three numbered field groups a common index so that callers can loop over them. Without
// asserts an index above 1 reads the third group.
CModeSlot GetModeSlot(const CDesModeBound& mb, int s) {
  assert(s >= 0 && s <= 2);
  if (s == 0) return CModeSlot{mb.iplank0, mb.imode0, mb.weight0};
  if (s == 1) return CModeSlot{mb.iplank1, mb.imode1, mb.weight1};
  return CModeSlot{mb.iplank2, mb.imode2, mb.weight2};
}

// Bit f stands for edge face f, the same layout as the SIDE_ constants, so the result can be OR-ed
// with a contact mask. aFixDir must run parallel to aFix.
unsigned GetJointSideMask(unsigned irb, const std::vector<CJoint_Fix>& aFix,
                          const std::vector<std::pair<unsigned, unsigned>>& aFixDir) {
  unsigned mask = 0;
  for (unsigned ifix = 0; ifix < aFix.size(); ++ifix) {
    unsigned face;
    if (aFix[ifix].irb0 == irb) face = aFixDir[ifix].first;
    else if (aFix[ifix].irb1 == irb) face = aFixDir[ifix].second;
    else continue;
    // Big faces 4 and 5 hold no side in x or y, so a joint on them leaves the mask unchanged.
    if (face < 4) mask |= 1u << face;
  }
  return mask;
}

// A held side forbids sliding along its axis but is what a turn needs as support; a length may
// change as long as one of its two ends is free. With only SIDE_NEG_X held, MODE_MOVE_X and
// MODE_ROT_X are refused while MODE_ROT_Y and MODE_LEN_X are allowed.
bool IsAliveMode(const std::vector<CCorpel_Ini>& /*aRI*/, const std::vector<CJoint_Fix>& /*aFix*/,
                 const std::vector<std::pair<unsigned, unsigned>>& /*aFixDir*/, unsigned /*irb*/, unsigned imode,
                 unsigned contactMask, unsigned jointMask) {
  const unsigned c = contactMask | jointMask;
  const unsigned x = c & (SIDE_POS_X | SIDE_NEG_X);
  const unsigned y = c & (SIDE_POS_Y | SIDE_NEG_Y);
  switch (imode) {
    case MODE_MOVE_X: return x == 0;
    case MODE_MOVE_Y: return y == 0;
    case MODE_MOVE_Z: return true;
    case MODE_ROT_X: return y != 0;
    case MODE_ROT_Y: return x != 0;
    case MODE_LEN_X: return x != (SIDE_POS_X | SIDE_NEG_X);
    case MODE_LEN_Y: return y != (SIDE_POS_Y | SIDE_NEG_Y);
    default: return false;
  }
}

// A mode that is not allowed leaves desSens sized to the model and all zero, so callers can still
// index it.
void GetDesignSensitivity(CDesignSensitivity& desSens, const std::vector<CCorpel_Ini>& aRI,
                          const std::vector<CJoint_Fix>& aFix,
                          const std::vector<std::pair<unsigned, unsigned>>& aFixDir, unsigned irb, unsigned imode,
                          unsigned contactMask, const CContactProp& floor) {
  assert(irb < aRI.size());
  const unsigned jointMask = GetJointSideMask(irb, aFix, aFixDir);
  desSens.Initialize(static_cast<unsigned>(aRI.size()), static_cast<unsigned>(aFix.size()));
  if (!IsAliveMode(aRI, aFix, aFixDir, irb, imode, contactMask, jointMask)) return;
  const CCorpel_Ini& ini = aRI[irb];
  const Com::CMatrix3 R = ini.GetInitialRotMatrix();
  const Com::CVector3D ex = R * Com::CVector3D(1, 0, 0);
  const Com::CVector3D ez = R * Com::CVector3D(0, 0, 1);
  const unsigned c = contactMask | jointMask;
  CDesignSensPlank& ds = desSens.aPlank[irb];
  // The comparisons rely on the order of the modes: moves, then turns, then lengths. Position and
  // rotation rates are world vectors, hence the product with R, while length rates stay in the
  // plank frame.
  if (imode <= MODE_MOVE_Z) {
    Com::CVector3D e;
    e[imode] = 1;
    ds.dpos = R * e;
  } else if (imode <= MODE_ROT_Z) {
    Com::CVector3D e;
    e[imode - MODE_ROT_X] = 1;
    ds.drot = R * e;
    // A turn about y of a plank held at one x end pivots about that end face's centre.
    if (imode == MODE_ROT_Y && c == SIDE_NEG_X) ds.dpos = (-0.5 * ini.len[0]) * ez;
    // The arm from the centre to the +x end is half the length along ex, and a unit turn about y
    // moves that end by minus half the length along ez. This centre rate cancels it: for a length
    // of 2 it is 1 along ez.
    if (imode == MODE_ROT_Y && c == SIDE_POS_X) ds.dpos = (0.5 * ini.len[0]) * ez;
  } else {
    ds.dlen[imode - MODE_LEN_X] = 1;
    // A plank standing on one x end grows away from the floor.
    if (imode == MODE_LEN_X && contactMask == SIDE_POS_X) {
      // The +x face moves by -0.25 + 0.5 · 0.5 = 0 and so stays on the floor, while the -x face
      // moves 0.5 outwards. The next branch is the mirror image.
      ds.dlen.x = 0.5;
      ds.dpos = -0.25 * ex;
    } else if (imode == MODE_LEN_X && contactMask == SIDE_NEG_X) {
      ds.dlen.x = 0.5;
      ds.dpos = 0.25 * ex;
    }
  }
  // Must come before the neighbours, which follow the plank's corrected rates. It gets the contact
  // mask alone, since joints are dealt with in the second call.
  ContactPlankSensitivity(irb, static_cast<int>(contactMask), desSens, aRI, aFix, aFixDir, floor);
  NeighboringPlankSensitivity(irb, desSens, aRI, aFix, aFixDir);
}

// Acts only when exactly one side touches the floor; an empty mask or several sides return without
// change. It adds to the rates already in desSens, so the mode's own rates must be set first.
void ContactPlankSensitivity(unsigned irb, int contactMask, CDesignSensitivity& desSens,
                             const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& /*aFix*/,
                             const std::vector<std::pair<unsigned, unsigned>>& /*aFixDir*/,
                             const CContactProp& floor) {
  assert(irb < aRI.size() && irb < desSens.aPlank.size());
  unsigned f;
  switch (contactMask) {
    case SIDE_POS_X: f = 0; break;
    case SIDE_NEG_X: f = 1; break;
    case SIDE_POS_Y: f = 2; break;
    case SIDE_NEG_Y: f = 3; break;
    default: return;
  }
  const CCorpel_Ini& ini = aRI[irb];
  CDesignSensPlank& ds = desSens.aPlank[irb];
  const Com::CVector3D& n = aFaceNormal[f];
  // Rate at which the contact face's centre leaves its place along the floor normal, with
  // position, turn and length rates all counted.
  const double e =
      Com::Dot(PointRate(ini, ds, GetFaceCentreLocal(ini, f), HalfDiag(n)), floor.floor_normal);
  // Length rate e with a centre rate of e/2 along the outward normal leaves the opposite face
  // where it was and moves the contact face by e. If that normal points straight against the floor
  // normal and e is 0.2, the face's rate along the floor normal becomes 0.2 - 0.2 = 0.
  EdgeLengthRate(ds, f) += e;
  ds.dpos += (0.5 * e) * (ini.GetInitialRotMatrix() * n);
}

// Keeps the joints of plank irb closed by stretching the edge plank of each, whether that is the
// neighbour or irb itself. The effect stops at direct neighbours; joints between other planks are
// not followed up.
void NeighboringPlankSensitivity(unsigned irb, CDesignSensitivity& desSens, const std::vector<CCorpel_Ini>& aRI,
                                 const std::vector<CJoint_Fix>& aFix,
                                 const std::vector<std::pair<unsigned, unsigned>>& aFixDir) {
  assert(irb < desSens.aPlank.size());
  assert(desSens.aJoint.size() == aFix.size());
  for (unsigned ifix = 0; ifix < aFix.size(); ++ifix) {
    const CJoint_Fix& jf = aFix[ifix];
    const unsigned idir0 = aFixDir[ifix].first;
    const unsigned idir1 = aFixDir[ifix].second;
    // Every joint meets its first plank on a big face, whichever plank is edited.
    assert(idir0 == 4 || idir0 == 5);
    if (jf.irb0 != irb && jf.irb1 != irb) continue;
    // Two big faces (only from a design file): no edge to stretch, as the connectivity repair skips it.
    if (idir1 == 4 || idir1 == 5) continue;
    const CCorpel_Ini& ini0 = aRI[jf.irb0];
    const CCorpel_Ini& ini1 = aRI[jf.irb1];
    const CPlankFace face0 = GetPlankFace(ini0, idir0);
    const CPlankFace face1 = GetPlankFace(ini1, idir1);
    const Com::CVector3D& a = face0.N;
    const Com::CVector3D& b = face1.N;
    CDesignSensPlank& ds1 = desSens.aPlank[jf.irb1];
    if (jf.irb0 == irb) {
      const double ab = Com::Dot(a, b);
      // Perpendicular faces: no finite stretch brings the edge onto the face.
      if (std::fabs(ab) < kMinFaceNormalDot) continue;
      const CDesignSensPlank& ds0 = desSens.aPlank[jf.irb0];
      const Com::CVector3D d = face0.Fc - face1.Fc;
      // Rate of the big face's centre: translation of its plank, turn about the plank's centre,
      // and half the thickness change along the face normal.
      const Com::CVector3D c0_dot = ds0.dpos + Com::Cross(ds0.drot, face0.Fc - ini0.pos) +
                                    ini0.GetInitialRotMatrix() * Hadamard(0.5 * aFaceNormal[idir0], ds0.dlen);
      const Com::CVector3D a_dot = Com::Cross(ds0.drot, a);
      // The edge plank must grow by s = (d · a) / (a · b) along b to reach the big face's plane,
      // and this is the time derivative of s by the quotient rule with b and the edge face held
      // fixed. If the big face advances by 1 along a, with b = -a and d = 0, the result is -1: the
      // edge plank gets shorter by 1.
      const double s_dot =
          ((Com::Dot(c0_dot, a) + Com::Dot(d, a_dot)) * ab - Com::Dot(d, a) * Com::Dot(a_dot, b)) / (ab * ab);
      // Half the stretch goes to the centre, so the far end of the edge plank stays put and the
      // joint moves by the full stretch.
      EdgeLengthRate(ds1, idir1) = s_dot;
      ds1.dpos = (0.5 * s_dot) * b;
      desSens.aJoint[ifix] = s_dot * b;
    } else {
      const Com::CVector3D q1 = GetFaceCentreLocal(ini1, idir1);
      const Com::CMatrix3 M1 = HalfDiag(aFaceNormal[idir1]);
      // Here the edited plank is the one that meets the other with its edge. With b = -a and a
      // move of 1 along a, g is 1: the length grows by 1, the centre rate drops to 0.5, and the
      // edge face stays on the big face.
      const double g = Com::Dot(PointRate(ini1, ds1, q1, M1), a);
      EdgeLengthRate(ds1, idir1) += g;
      ds1.dpos += (0.5 * g) * b;
      // Evaluated again after the two updates above, so that the joint follows the corrected edge
      // face.
      desSens.aJoint[ifix] += PointRate(ini1, ds1, q1, M1);
    }
  }
}

// Entry i of aPlankMode names the plank and mode of entry i of aModeSens; both must grow together.
// Earlier contents are dropped, and is_move_y false leaves out MODE_MOVE_Y for every plank.
void GetAliveModes(std::vector<std::pair<unsigned, unsigned>>& aPlankMode, std::vector<CDesignSensitivity>& aModeSens,
                   const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                   const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                   const std::vector<CContactPoints_RigidBody3D>& aFP, const CContactProp& floor,
                   bool is_move_y) {
  assert(aFP.size() == aRI.size());
  aPlankMode.clear();
  aModeSens.clear();
  aPlankMode.reserve(8 * aRI.size());
  aModeSens.reserve(8 * aRI.size());
  for (unsigned irb = 0; irb < aRI.size(); ++irb) {
    const unsigned contactMask = GetContactSideMask(aFP[irb]);
    const unsigned jointMask = GetJointSideMask(irb, aFix, aFixDir);
    for (unsigned imode = MODE_MOVE_X; imode <= MODE_LEN_Y; ++imode) {
      if (imode == MODE_MOVE_Y && !is_move_y) continue;
      if (!IsAliveMode(aRI, aFix, aFixDir, irb, imode, contactMask, jointMask)) continue;
      aPlankMode.push_back(std::make_pair(irb, imode));
      aModeSens.emplace_back();
      // Fills the new element in place. The masks match those tested above, so the mode is not
      // refused a second time.
      GetDesignSensitivity(aModeSens.back(), aRI, aFix, aFixDir, irb, imode, contactMask, floor);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Handles and picking.

namespace {

// Parameter of the foot of the perpendicular from x, in multiples of d, which need not be a unit
// vector but must not be zero. For o = 0, d = (0, 0, 2) and x = (1, 0, 4) it is 8 / 4 = 2.
double LineParameter(const Com::CVector3D& x, const Com::CVector3D& o, const Com::CVector3D& d) {
  return Com::Dot(x - o, d) / Com::Dot(d, d);
}

// Distance of the point x from the line o + t·d.
double DistanceToLine(const Com::CVector3D& x, const Com::CVector3D& o, const Com::CVector3D& d) {
  return (x - (o + LineParameter(x, o, d) * d)).Length();
}

double SumOfLengths(const CCorpel_Ini& ini) { return ini.len[0] + ini.len[1] + ini.len[2]; }

// Unit axis k of the plank frame.
Com::CVector3D Axis(unsigned k) {
  Com::CVector3D e;
  e[static_cast<int>(k)] = 1;
  return e;
}

// Both tips of an axis stand for one handle: tips 2 and 3 each give handle 1. A miss returns the
// set code, which must be negative because callers take a result of 0 or more as a hit.
int PickMoveArrow(const Com::CVector3D& o, const Com::CVector3D& d, const CCorpel_Ini& ini,
                  const CPlankHandles& handles, double v) {
  int best = HANDLE_SET_MOVE;
  double t_best = 0;
  for (unsigned u = 0; u < 6; ++u) {
    if (!handles.is_move[u / 2]) continue;
    const Com::CVector3D tip = GetMoveHandleTip(ini, u);
    if (!(DistanceToLine(tip, o, d) < 0.05 * v)) continue;
    const double t = LineParameter(tip, o, d);
    if (best >= 0 && !(t < t_best)) continue;
    best = static_cast<int>(u / 2);
    t_best = t;
  }
  return best;
}

int PickRotationRing(const Com::CVector3D& o, const Com::CVector3D& d, const CCorpel_Ini& ini,
                     const CPlankHandles& handles) {
  const Com::CMatrix3 R = ini.GetInitialRotMatrix();
  // Lengths of 1, 0.3 and 0.02 give 1.32 · 0.125 · 6.283 / 0.02, cut to 51 samples. The thickness
  // is a divisor here and must be positive.
  const double lx = ini.len[0], ly = ini.len[1], lz = ini.len[2];
  // Sample count of a centred ring: about one sample per thickness along its circumference.
  const unsigned n = static_cast<unsigned>(SumOfLengths(ini) * 0.125 * 6.283 / lz);
  // Ring j lies in the plane of its two listed axes, perpendicular to axis j, about which it turns
  // the plank.
  const Com::CVector3D ring_a[3] = {Axis(1), Axis(2), Axis(0)};
  const Com::CVector3D ring_b[3] = {Axis(2), Axis(0), Axis(1)};
  // Only printed before the first hit sample sets it.
  double depth = 0;
  int best = HANDLE_SET_ROT;
  double depth_best = 0;
  for (unsigned j = 0; j < 3; ++j) {
    if (!handles.is_ring[j]) continue;
    bool is_hit;
    if (j == 1 && handles.pivot != 0) {
      // The pivoted ring is centred on the held end with the full plank length as radius, so it
      // runs through the free end. Being larger, it gets twice the samples and a tolerance taken
      // from the width.
      is_hit = PickRing(depth, 2 * n, lx, 0.15 * ly, GetRingPivot(ini, handles), R, Axis(2), Axis(0), o, d);
    } else {
      is_hit = PickRing(depth, n, GetRingRadius(ini, j), lz, ini.pos, R, ring_a[j], ring_b[j], o, d);
    }
    if (!is_hit) continue;
    if (best >= 0 && !(depth > depth_best)) continue;
    best = static_cast<int>(3 + j);
    depth_best = depth;
  }
  return best;
}

// The first tip within reach wins, in the order -x, +x, -y, +y, without comparing depths.
int PickResizeArrow(const Com::CVector3D& o, const Com::CVector3D& d, const CCorpel_Ini& ini,
                    const CPlankHandles& handles, double v) {
  for (unsigned j = 0; j < 4; ++j) {
    if (!handles.is_resize[j]) continue;
    if (DistanceToLine(GetResizeHandleTip(ini, j), o, d) < 0.05 * v) return static_cast<int>(6 + j);
  }
  return HANDLE_SET_LEN;
}

}  // namespace

// Two resize arrows share one length mode: 6 and 7 give MODE_LEN_X, 8 and 9 the mode after it.
int DesignModeOfHandle(int h) {
  if (h < 0 || h > 11) return -1;
  if (h <= 5) return h;
  return MODE_LEN_X + (h - 6) / 2;
}

CPlankHandles GetPlankHandles(unsigned irb, const CContactPoints_RigidBody3D& corners,
                              const std::vector<CJoint_Fix>& aFix,
                              const std::vector<std::pair<unsigned, unsigned>>& aFixDir) {
  // IsAliveMode decides from the two masks alone and reads none of its lists.
  const std::vector<CCorpel_Ini> no_planks;
  const unsigned contact = GetContactSideMask(corners);
  const unsigned joint = GetJointSideMask(irb, aFix, aFixDir);
  const auto is_alive = [&](unsigned imode) {
    return IsAliveMode(no_planks, aFix, aFixDir, irb, imode, contact, joint);
  };
  CPlankHandles handles;
  const unsigned held = contact | joint;
  handles.held = held;
  // The move arrows of a held axis are left out: the mode itself is not allowed then.
  for (unsigned k = 0; k < 3; ++k) handles.is_move[k] = is_alive(MODE_MOVE_X + k);
  // A plank held at one y edge alone turns about x, but offers no ring for it.
  const bool is_one_y_edge = held == SIDE_POS_Y || held == SIDE_NEG_Y;
  for (unsigned k = 0; k < 3; ++k) handles.is_ring[k] = is_alive(MODE_ROT_X + k) && !(k == 0 && is_one_y_edge);
  // Tests for this side alone, as GetDesignSensitivity does for its end pivot; the two must agree
  // or the ring would be drawn about another point than the plank turns about. Any further held
  // side leaves the pivot at the centre.
  if (held == SIDE_NEG_X) handles.pivot = -1;
  if (held == SIDE_POS_X) handles.pivot = 1;
  // A resize arrow on a held side would be hidden in what holds it.
  const unsigned side[4] = {SIDE_NEG_X, SIDE_POS_X, SIDE_NEG_Y, SIDE_POS_Y};
  // The side table follows the numbering of the resize arrows, negative side first, unlike the
  // faces. With SIDE_NEG_X held, arrow 0 is dropped and arrow 1 stays.
  for (unsigned j = 0; j < 4; ++j) handles.is_resize[j] = is_alive(MODE_LEN_X + j / 2) && (held & side[j]) == 0;
  return handles;
}

// Handles 10 and 11 have a design mode but no arrow, so they are refused here.
bool IsHandleOffered(const CPlankHandles& handles, int h) {
  if (h < 0 || h > 9) return false;
  if (h <= 2) return handles.is_move[h];
  if (h <= 5) return handles.is_ring[h - 3];
  return handles.is_resize[h - 6];
}

// A length mode prefers the arrow on the negative side and takes the positive one only if that
// alone is offered. The result may still be a handle that is not offered; IsHandleOffered tells.
int EditHandleOfMode(const CPlankHandles& handles, int imode) {
  if (imode < 0) return HANDLE_NONE;
  if (imode <= MODE_ROT_Z) return imode;
  if (imode == MODE_LEN_X) return !handles.is_resize[0] && handles.is_resize[1] ? 7 : 6;
  if (imode == MODE_LEN_Y) return !handles.is_resize[2] && handles.is_resize[3] ? 9 : 8;
  return HANDLE_NONE;
}

Com::CVector3D GetRingPivot(const CCorpel_Ini& ini, const CPlankHandles& handles) {
  if (handles.pivot == 0) return ini.pos;
  return ini.pos + ini.GetInitialRotMatrix() * Com::CVector3D(0.5 * handles.pivot * ini.len[0], 0, 0);
}

// Even u points along the negative axis. Lengths of 1, 0.3 and 0.2 put all six tips 0.15 from the
// centre, whatever the axis.
Com::CVector3D GetMoveHandleTip(const CCorpel_Ini& ini, unsigned u) {
  assert(u < 6);
  const Com::CVector3D dir = (u % 2 == 0 ? -1.0 : 1.0) * Axis(u / 2);
  return ini.pos + ini.GetInitialRotMatrix() * ((SumOfLengths(ini) / 10) * dir);
}

// At 0.45 of the length the tip lies just inside the end face, which is at 0.5: 0.9 against 1 for
// a length of 2.
Com::CVector3D GetResizeHandleTip(const CCorpel_Ini& ini, unsigned j) {
  assert(j < 4);
  const unsigned k = j / 2;
  const Com::CVector3D dir = (j % 2 == 0 ? -0.45 : 0.45) * ini.len[k] * Axis(k);
  return ini.pos + ini.GetInitialRotMatrix() * dir;
}

// Each ring is wider than the last by a twentieth of the first radius, which keeps them apart:
// lengths summing to 1.6 give 0.2, 0.21 and 0.22.
double GetRingRadius(const CCorpel_Ini& ini, unsigned k) { return (1 + 0.05 * k) * SumOfLengths(ini) * 0.125; }

// Returns the first plank met going along d, so the caller chooses the viewing side by the sign of
// d. Without a hit it returns -1 and leaves hit and face as they were; on a tie the lower index
// stays.
int PickBox_Ini(const Com::CVector3D& o, const Com::CVector3D& d, Com::CVector3D& hit, unsigned& face,
                const std::vector<CCorpel_Ini>& aRI) {
  int best = -1;
  double t_best = 0;
  for (unsigned irb = 0; irb < aRI.size(); ++irb) {
    Com::CVector3D p;
    unsigned f = 0;
    if (!IsRayCollide_Ini(o, d, p, f, aRI[irb])) continue;
    // Not divided by d · d, since the same d serves all planks and only the order counts.
    const double t = Com::Dot(p - o, d);
    if (best >= 0 && !(t < t_best)) continue;
    best = static_cast<int>(irb);
    t_best = t;
    hit = p;
    face = f;
  }
  return best;
}

// Tests n points of the circle and keeps the smallest line parameter among those closer than
// threshold. depth is written only on a hit, and n = 0 is a miss.
bool PickRing(double& depth, unsigned n, double radius, double threshold, const Com::CVector3D& centre,
              const Com::CMatrix3& R, const Com::CVector3D& a, const Com::CVector3D& b, const Com::CVector3D& o,
              const Com::CVector3D& d) {
  bool is_hit = false;
  for (unsigned i = 0; i < n; ++i) {
    // Starts on b and passes a after a quarter turn; stopping at n - 1 avoids sampling the start
    // twice.
    const double theta = 6.283 * i / n;
    const Com::CVector3D P = centre + R * (radius * (std::cos(theta) * b + std::sin(theta) * a));
    const double s = LineParameter(P, o, d);
    const double dist = (P - (o + s * d)).Length();
    std::cout << "dist threth depth" << dist << " " << threshold << " " << depth << "\n";
    if (!(threshold > dist)) continue;
    if (is_hit && !(s < depth)) continue;
    is_hit = true;
    depth = s;
  }
  return is_hit;
}

// The handles are worked out afresh from the current contacts and joints, so only those offered
// now can be hit. A miss returns the negative code of the set that was searched, and a kind
// without handles gives HANDLE_NONE.
int PickRigidBodyEditMode(const Com::CVector3D& o, const Com::CVector3D& d, const std::vector<CCorpel_Ini>& aRI,
                          const CContactPoints_RigidBody3D& corners, unsigned irb, const std::vector<CJoint_Fix>& aFix,
                          const std::vector<std::pair<unsigned, unsigned>>& aFixDir, PARAM_TYPE kind, double v) {
  assert(irb < aRI.size());
  const CPlankHandles handles = GetPlankHandles(irb, corners, aFix, aFixDir);
  switch (kind) {
    case PARAM_PLANK_POS: return PickMoveArrow(o, d, aRI[irb], handles, v);
    case PARAM_PLANK_ROT: return PickRotationRing(o, d, aRI[irb], handles);
    case PARAM_PLANK_LEN: return PickResizeArrow(o, d, aRI[irb], handles, v);
    default: return HANDLE_NONE;
  }
}
