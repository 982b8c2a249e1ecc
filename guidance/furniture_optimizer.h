// Records of the evaluation-function optimisers over single design parameters.
#ifndef GUIDANCE_FURNITURE_OPTIMIZER_H
#define GUIDANCE_FURNITURE_OPTIMIZER_H

#include <cstdint>

#include "mechanics/jointed_rigidbody_contact.h"

// One design parameter: a plank's centre, rotation or length, or a joint point, along one axis.
class COptimizationDof {
public:
  PARAM_TYPE type;  // kind of parameter
  uint32_t iobj;    // plank index (centre, rotation, length) or joint index (joint point)
  uint32_t idim;    // world axis 0-2 (centre, rotation, joint point) or box length lx, ly, lz
};

// Per-parameter record of the optimisers.
class CEvalGradSensPRLM {
public:
  double eval;                  // not used by any operation
  double grad;                  // derivative of the evaluation function by the parameter
  CSimulationSensitivity sens;  // rates of the static equilibrium per unit parameter
};

#endif
