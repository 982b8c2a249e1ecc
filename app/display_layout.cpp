/*
 * Turns the design, the suggestions and the window size into what the display needs: strip cells,
 * banner edge and band, planks to highlight, thumbnail cells, printed weights and the toppling
 * moment. Apart from three constant tables there is no shared state; results come back as return
 * values or through output arguments, so the functions can be called in whatever order suits. The
 * suggestion functions share one index rule: indices below aDesModeBound.size() are mode
 * suggestions, and later ones are suggestions that add planks to the design.
 */
#include "app/display_layout.h"

#include <cmath>
#include <cstdio>

#include "app/app_state.h"
#include "furniture/joint_connectivity.h"
#include "furniture/nail.h"
#include "furniture/refit.h"
#include "guidance/nail_bound_furniture.h"

// The cells abut, each x_max being the next x_min, and a label starts 0.04 inside its cell.
// MenuCellColour indexes this table by cell number, so the order here is the order on screen.
const CMenuCell kModeMenu[5] = {
    {"initial", -1.0, -0.6, -0.96, SYSTEM_INITIAL, {1, 0.6f, 0.6f}},
    {"undo", -0.6, -0.2, -0.56, SYSTEM_UNDO, {0.6f, 1, 0.6f}},
    {"add", -0.2, 0.2, -0.16, SYSTEM_ADD, {0.6f, 0.6f, 1}},
    {"delete", 0.2, 0.6, 0.24, SYSTEM_DELETE, {1, 0.6f, 1}},
    {"weight", 0.6, 1.0, 0.64, SYSTEM_WEIGHT, {0.6f, 1, 1}},
};

const CMenuCell kFileMenu[4] = {
    {"simple", -1.0, -0.5, -0.95, -1, {0.8f, 0.8f, 0.8f}},
    {"chair", -0.5, 0.0, -0.45, -1, {0.8f, 0.8f, 0.8f}},
    {"table", 0.0, 0.5, 0.05, -1, {0.8f, 0.8f, 0.8f}},
    {"weird", 0.5, 1.0, 0.55, -1, {0.8f, 0.8f, 0.8f}},
};

const float kMenuGrey[3] = {0.8f, 0.8f, 0.8f};

const float* MenuCellColour(unsigned icell, int imode_system) {
  if (icell >= 5) return kMenuGrey;
  return kModeMenu[icell].mode == imode_system ? kModeMenu[icell].lit : kMenuGrey;
}

// Device coordinates span 2 over h pixels, so a pixel is 2/h; for h = 820 the strip is 0.1 high.
// Heights below 1 count as 1, which avoids a division by zero.
double MenuStripHeight(int h) { return 82.0 / (h < 1 ? 1 : h); }

bool IsFileMenuShown(int imode_userstudy) { return imode_userstudy == FEEDBACK_FULL; }

bool IsBannerShown(int imode_userstudy, bool is_show_feedback) {
  return imode_userstudy > FEEDBACK_NONE || is_show_feedback;
}

double BannerTop(int imode_userstudy, int h) {
  return IsFileMenuShown(imode_userstudy) ? 1 - MenuStripHeight(h) : 1;
}

unsigned BannerBand(bool is_preview, int istat_struc) {
  // A preview outranks the status of the design, whatever that is.
  if (is_preview) return 4;
  switch (istat_struc) {
    case STATUS_JOINT_OUTSIDE: return 2;
    case STATUS_TOPPLING: return 3;
    case STATUS_JOINT_OVERLOAD: return 1;
    default: return 0;
  }
}

bool IsSuggestion(int k, const std::vector<CJointedRigidBody>& aSggJRB) {
  return k >= 0 && k < static_cast<int>(aSggJRB.size());
}

bool IsModeSuggestion(int k, const std::vector<CJointedRigidBody>& aSggJRB,
                      const std::vector<CDesModeBound>& aDesModeBound) {
  return IsSuggestion(k, aSggJRB) && k < static_cast<int>(aDesModeBound.size());
}

std::vector<unsigned> SuggestionHighlight(unsigned k, const std::vector<CDesModeBound>& aDesModeBound,
                                          const CJointedRigidBody& design, const CJointedRigidBody& sugg) {
  std::vector<unsigned> list;
  const unsigned nsugg = static_cast<unsigned>(sugg.aRI.size());
  if (k < aDesModeBound.size()) {
    const CDesModeBound& mb = aDesModeBound[k];
    for (const int irb : {mb.iplank0, mb.iplank1, mb.iplank2}) {
      // The count is cast to int so that a negative slot compares as negative. The first slot out
      // of range ends the list: with six planks, slots 2, -1, 5 highlight plank 2 alone.
      if (irb < 0 || irb >= static_cast<int>(nsugg)) break;
      list.push_back(static_cast<unsigned>(irb));
    }
    return list;
  }
  // Relies on added planks standing after the design's own: a design of 4 planks and a suggestion
  // of 6 give 4 and 5. The list is empty if nothing was added.
  for (unsigned irb = static_cast<unsigned>(design.aRI.size()); irb < nsugg; ++irb) list.push_back(irb);
  return list;
}

bool IsModeOfDesign(const CDesignSensitivity& mode, const CJointedRigidBody& design) {
  return mode.aPlank.size() == design.aRI.size() && mode.aJoint.size() == design.aFix.size();
}

bool DeriveModeSuggestion(const CJointedRigidBody& design, const CDesModeBound& mb, double t, CJointedRigidBody& sugg) {
  // Tested before sugg is written, so a refusal leaves the caller's copy untouched.
  if (!IsModeOfDesign(mb.modeSens, design)) return false;
  sugg = design;
  MoveInitialDesignAnchor(mb.modeSens, t, sugg.aRI, sugg.aFix, sugg.aFP);
  EnforceJointConnectivity_ChangeBoxLen(sugg.aRI, sugg.aFix, sugg.aFixDir, true);
  // Nails are placed from the planks and joints, so this has to follow the two steps that move and
  // resize them.
  PlaceNailsToJoint(sugg.aNailJoint, sugg.aRI, sugg.aFix, sugg.aFixDir);
  EnforceContact_ChangeBoxLen(sugg.aRI, sugg.aFP, sugg.contact_prop.floor_normal, sugg.contact_prop.floor_pos);
  return true;
}

namespace {

unsigned CeilDiv(unsigned a, unsigned b) { return (a + b - 1) / b; }

}  // namespace

void PackedSugImages(unsigned int n, double asp, int W, int H, int& cw, int& ch, unsigned int& ncol) {
  ncol = 1;
  cw = ch = 0;
  // Written as a negated comparison so that an aspect that is not a number is refused too.
  if (W < 1 || H < 1 || !(asp > 0) || !std::isfinite(asp)) return;
  // No thumbnail is laid out as one, so that the column count stays positive.
  const unsigned m = n > 0 ? n : 1;
  // Example: 5 square thumbnails in 200 × 100 give r = 2. Width filling stops at 4 columns (4 <
  // 2·2 fails), height filling at 2 rows (2·2 < 3 fails). Both give cells 50 wide, so the tie goes
  // to height filling: 2 rows, 3 columns.
  const double r = static_cast<double>(W) / H;
  // Fewest columns whose cells, W/i wide, fit the height in ⌈m/i⌉ rows; m columns if none do.
  unsigned nc = 1;
  while (nc < m && nc * asp < CeilDiv(m, nc) * r) ++nc;
  // The loop also ends at m columns without a fit, when even a single row would be too tall. One
  // row at full window height then fits the width, so at least one of the two layouts is usable.
  const bool is_width_fit = !(nc * asp < CeilDiv(m, nc) * r);
  // Fewest rows whose cells, H/j high, fit the width in ⌈m/j⌉ columns; m rows if none do.
  unsigned nr = 1;
  while (nr < m && nr * r < CeilDiv(m, nr) * asp) ++nr;
  const bool is_height_fit = !(nr * r < CeilDiv(m, nr) * asp);
  // The wider cells win, ties to height filling; a grid that would leave the window never does.
  const bool is_width_filling =
      is_width_fit && (!is_height_fit || static_cast<double>(W) / nc > static_cast<double>(H) / nr * asp);
  if (is_width_filling) {
    // Integer division and floor round downwards, which keeps the whole grid inside the window.
    cw = W / static_cast<int>(nc);
    ch = static_cast<int>(std::floor(cw / asp));
    ncol = nc;
  } else {
    ch = H / static_cast<int>(nr);
    cw = static_cast<int>(std::floor(ch * asp));
    ncol = CeilDiv(m, nr);
  }
}

double TotalWeightKg(const CJointedRigidBody& jrb) {
  double sum = 0;
  // A load along gravity adds and one against it subtracts. With gravity of length 10, a parallel
  // force of 50 gives 0.01·500 = 5.
  for (const CExternalForceOnRigidBody& ef : jrb.aExtForce) sum += Com::Dot(jrb.gravity, ef.force);
  return 0.01 * sum;
}

std::string KgLabel(double kg) {
  char buf[512];  // the largest double has 309 digits before its point
  std::snprintf(buf, sizeof(buf), "%.0lfkg", kg);
  return buf;
}

// Truncated first because KgLabel rounds: a force of 59 gives 5.9 and prints 5kg, not 6kg.
std::string LoadLabel(const Com::CVector3D& force) { return KgLabel(std::trunc(0.1 * force.Length())); }

bool GetToppleMoment(const CJointedRigidBody& jrb, Com::CVector3D& c, Com::CVector3D& M) {
  c = Refit::GetGravityCenter(false, jrb.aRI, jrb.aRD);
  M = Com::CVector3D();
  const Com::CVector3D& n = jrb.contact_prop.floor_normal;
  unsigned ncorner = 0;
  double size = 0;  // sum of the terms' lengths: the scale of the moment's rounding
  for (unsigned irb = 0; irb < jrb.aRI.size() && irb < jrb.aRD.size() && irb < jrb.aFP.size(); ++irb) {
    const CCorpel_Ini& ini = jrb.aRI[irb];
    for (unsigned k = 0; k < 4; ++k) {
      if (!jrb.aFP[irb].aCP[k].contact) continue;
      ++ncorner;
      const double* s = CContactPoints_RigidBody3D::corner[k];
      const Com::CVector3D P =
          GetCurrentPosition(Com::CVector3D(0.5 * ini.len[0] * s[0], 0.5 * ini.len[1] * s[1], 0), ini, jrb.aRD[irb]);
      // Positive when the corner lies beneath the floor: 0.002 for a corner 0.002 below it. The
      // sign is kept, so a flagged corner above the floor contributes the opposite way.
      const double d = Com::Dot(jrb.contact_prop.floor_pos - P, n);
      const Com::CVector3D term = Com::Cross(P - c, d * n);
      M += term;
      size += term.Length();
    }
  }
  // The threshold is relative to the summed term lengths, so rounding left over from cancelling
  // terms does not pass at whatever scale the design has. If every term is zero, the strict
  // comparison gives false.
  return ncorner > 3 && M.Length() > 1.0e-9 * size;
}
