// Screen layout of the windows, without OpenGL: the menu strips of the Design window and their
// cells, which banner band a situation shows, the grid of the Suggestion Window's thumbnails and
// the few figures the display prints or draws from the design. Screen-space positions are
// normalised device coordinates (−1..1, y up).
#ifndef APP_DISPLAY_LAYOUT_H
#define APP_DISPLAY_LAYOUT_H

#include <string>
#include <vector>

#include "furniture/furniture.h"
#include "guidance/edit_mode.h"
#include "ostrel/vector3d.h"

// One cell of a menu strip: its label drawn at x_label, and for the mode menu the interaction
// mode it lights for and its lit colour (RGB).
struct CMenuCell {
  const char* label;
  double x_min, x_max, x_label;
  int mode;
  float lit[3];
};

// The bottom strip: "initial", "undo", "add", "delete", "weight", five cells 0.4 wide.
extern const CMenuCell kModeMenu[5];
// The top strip: "simple", "chair", "table", "weird", four cells 0.5 wide, never lit (mode −1).
extern const CMenuCell kFileMenu[4];
// Colour of a cell that is not lit (RGB).
extern const float kMenuGrey[3];

// Colour of cell icell (0-4) of the bottom strip for the interaction mode (RGB).
const float* MenuCellColour(unsigned icell, int imode_system);
// Height of a menu strip, 41 pixels of a viewport h pixels high: 82/h.
double MenuStripHeight(int h);
// The top strip is drawn at the full feedback level only.
bool IsFileMenuShown(int imode_userstudy);

// The banner shows at every feedback level above 0, and at 0 when asked for.
bool IsBannerShown(int imode_userstudy, bool is_show_feedback);
// Top edge of the banner: under the top strip where that is drawn, else the window's top edge.
double BannerTop(int imode_userstudy, int h);
// Band (0-4, from the top of the banner image) for a previewed suggestion (4) or the design's
// STRUCT_STATUS: sound 0, joint outside 2, toppling 3, joint overload 1, any other 0.
unsigned BannerBand(bool is_preview, int istat_struc);

// Whether k indexes a suggestion of aSggJRB (previewed in the Design window), and whether it is
// also one of the mode suggestions of aDesModeBound.
bool IsSuggestion(int k, const std::vector<CJointedRigidBody>& aSggJRB);
bool IsModeSuggestion(int k, const std::vector<CJointedRigidBody>& aSggJRB,
                      const std::vector<CDesModeBound>& aDesModeBound);

// Planks of suggestion k (the design sugg) to highlight: the slot planks of a mode suggestion up
// to the first that names none of sugg's planks; otherwise the planks that sugg adds to design.
std::vector<unsigned> SuggestionHighlight(unsigned k, const std::vector<CDesModeBound>& aDesModeBound,
                                          const CJointedRigidBody& design, const CJointedRigidBody& sugg);

// Whether a design direction has one entry per plank and per joint of the design.
bool IsModeOfDesign(const CDesignSensitivity& mode, const CJointedRigidBody& design);

// Mode suggestion mb of the design at parameter t, into sugg: a whole copy of the design moved by
// t along the suggestion's rates and put back on its joints, nails and floor. False, sugg left as
// it was, when the rates no longer fit the design (its planks or joints changed since the search).
bool DeriveModeSuggestion(const CJointedRigidBody& design, const CDesModeBound& mb, double t, CJointedRigidBody& sugg);

// Grid of n thumbnails of aspect asp (width / height) in a W × H window: cell width cw and height
// ch in pixels and the column count ncol, filled row by row from the top left. The layout with
// the wider cells wins among the two that fill the window's width or its height and fit in it;
// ncol is at least 1 and the grid never leaves the window. A window or aspect with no size gives
// cells of 0 × 0 in one column.
void PackedSugImages(unsigned int n, double asp, int W, int H, int& cw, int& ch, unsigned int& ncol);

// Total weight of the design's loads, kg: 0.01 of the sum of gravity · force.
double TotalWeightKg(const CJointedRigidBody& jrb);
// A weight in kg as the display prints it, rounded to a whole number, followed by "kg"; whole
// however large (no integer conversion that could overflow).
std::string KgLabel(double kg);
// Label of one load of world force (N): the integer part of 0.1·|force|, in kg.
std::string LoadLabel(const Com::CVector3D& force);

// Moment of the floor's penetration about the design's centre of mass c (design configuration):
// Σ (P − c) × (d·n) over the flagged corners at their current positions P, of depth d along the
// floor normal n. True when it is drawn: more than three corners counted and a moment that does
// not cancel (a symmetric lift has no sense of turning).
bool GetToppleMoment(const CJointedRigidBody& jrb, Com::CVector3D& c, Com::CVector3D& M);

#endif
