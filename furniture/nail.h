// Nails of the joints and their placement along the joints' contact segments.
#ifndef FURNITURE_NAIL_H
#define FURNITURE_NAIL_H

#include <utility>
#include <vector>

#include "mechanics/rigidbody.h"
#include "ostrel/vector3d.h"

// The nails of one joint.
class CNailJoint {
public:
  double cap_shear = 190;    // shear capacity of one nail, N
  double cap_pull = 3500;    // pull-out capacity per unit of embedded nail length, N/m
  double pitch = 0.02;       // nail spacing along the joint, m
  double len_nail = 0.032;   // nail length, m
  double rad_head = 0.0045;  // radius of a drawn nail head, m
  std::vector<Com::CVector3D> aPosHead;  // nail-head positions, world frame, design configuration
};

// Most heads one joint gets; bounds the work for absurdly small pitches.
constexpr unsigned kMaxNailsPerJoint = 10000;

// Recomputes the nail heads of every joint along its contact segment at the joint's pitch,
// world frame, design configuration; a joint whose faces do not meet gets no heads.
void PlaceNailsToJoint(std::vector<CNailJoint>& aNailJoint, const std::vector<CCorpel_Ini>& aRI,
                       const std::vector<CJoint_Fix>& aFix,
                       const std::vector<std::pair<unsigned, unsigned>>& aFixDir);

#endif
