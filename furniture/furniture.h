// The furniture model: planks, nailed joints, point loads and the design parameters as one value.
#ifndef FURNITURE_FURNITURE_H
#define FURNITURE_FURNITURE_H

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "furniture/nail.h"
#include "mechanics/rigidbody.h"
#include "ostrel/matrix3d.h"
#include "ostrel/vector3d.h"

class CDesignSensitivity;
class CSimulationSensitivity;

// Index that the plank builders return when they refuse a box (all bits set).
constexpr unsigned kRefusedPlank = 4294967295u;

class CJointedRigidBody {
public:
  // Empty model: no planks, joints or loads; gravity and floor vectors zero.
  CJointedRigidBody();

  // Empties the eight lists; keeps the design parameters.
  void Clear();
  // Installs the model parameters the tool designs with: gravity (0, −10, 0) m/s², floor through the
  // origin facing +y with stiffnesses 10000, friction 0.5 / 0.4, new planks 0.012 m thick at 300 kg/m³,
  // new joints of compliance 1e-5. The lists are kept.
  void SetDefaultModelParameters();
  // Current state of every plank back to its design pose at rest; joint multipliers zero.
  void ClearValue();

  // Index of a new plank with default records (unit box, mass 1); the caller fills its record.
  unsigned AddRigidBody();
  // Index of a new box plank of lengths lx, ly, lz (m) at density (kg/m³), world centre and rotation;
  // kRefusedPlank (model unchanged) when lz is too thick for lx or ly or a length is not positive.
  unsigned AddRigidBody_Box(double lx, double ly, double lz, double density, const Com::CVector3D& centre,
                            const Com::CMatrix3& rotation);
  // Index of a new joint between plank irb0 (big face idir0) and plank irb1 (face idir1) at the world
  // point p with frame axes a0, a1, a2 and compliances c_t, c_r; re-places the nails of every joint.
  unsigned AddFixJoint(unsigned irb0, unsigned irb1, unsigned idir0, unsigned idir1, const Com::CVector3D& p,
                       const Com::CVector3D& a0, const Com::CVector3D& a1, const Com::CVector3D& a2, double c_t,
                       double c_r);
  // Index of a new point load on plank irb at a plank-local point, force in the world frame (N).
  unsigned AddExternalForce(unsigned irb, const Com::CVector3D& point, const Com::CVector3D& force);
  // Removes plank irb with its joints and loads; later planks move down by one.
  void DeleteRigidBody(unsigned irb);

  // Box around the mid-plane corners of every plank, design pose (false) or current pose (true).
  Com::CBoundingBox3D GetBoundingBox(bool is_current) const;
  // Moves the design rigidly (rotation R about c, then translation t) keeping every current pose.
  void MoveInitialConfig_UnchangeCurrent(const Com::CVector3D& c, const Com::CVector3D& t, const Com::CMatrix3& R);

  // Plank whose −x end is joined to face f of plank k; then floor contact, connectivity and nails.
  unsigned AddRigidBody_BoxLeg(double lx, double ly, double lz, double density, const Com::CVector3D& centre,
                               const Com::CMatrix3& rotation, unsigned k, unsigned f);
  // Plank joined at its −x end to face f0 of plank k0 and at its +x end to face f2 of plank k2.
  unsigned AddRigidBody_BoxConnect(double lx, double ly, double lz, double density, const Com::CVector3D& centre,
                                   const Com::CMatrix3& rotation, unsigned k0, unsigned f0, unsigned k2,
                                   unsigned f2);
  // Plank from point p1 on plank irb1 to point p0 on plank irb0 (world), sized from the points and
  // the two planks' orientations; kRefusedPlank, model unchanged, when no sound box results.
  unsigned ConnectPlanks(unsigned irb0, unsigned irb1, const Com::CVector3D& p0, const Com::CVector3D& p1);
  // Square bar from p0 on plank irb to p1 (world), joined at p0; no enforcement follows.
  unsigned AddLeg(unsigned irb, const Com::CVector3D& p0, const Com::CVector3D& p1);

  // Equilibrium rates per unit of the design mode (anchors reset on the changed design), from the
  // model's own lists; false, with zero rates, when the solve fails.
  bool GetSensitivityMove(CSimulationSensitivity& simSens, const CDesignSensitivity& mode) const;

  // Writes the design file; false (previous file kept) when it cannot be written.
  bool writeFile(const std::string& fname) const;
  // Replaces the model by a fully valid design file; otherwise prints why, returns false, model unchanged.
  bool loadFile(const std::string& fname);
  // Writes the design pose as triangulated boxes in Wavefront OBJ; false when it cannot be written.
  bool writeFileObj(const std::string& fname) const;

  std::vector<CCorpel_Ini> aRI;                          // design configuration of every plank
  std::vector<CJoint_Fix> aFix;                          // the joints
  std::vector<std::pair<unsigned, unsigned>> aFixDir;    // per joint (idir0, idir1): faces of irb0 and irb1
  std::vector<CNailJoint> aNailJoint;                    // per joint its nails
  std::vector<CCorpel_Def> aRD;                          // current state of every plank relative to its design
  std::vector<CJoint_Fix_Force> aJFixForce;              // per joint its force and moment multipliers
  std::vector<CExternalForceOnRigidBody> aExtForce;      // the point loads
  std::vector<CContactPoints_RigidBody3D> aFP;           // per plank its four floor-contact corners
  double rho;                                            // density of planks the builders create, kg/m³
  double thickness;                                      // thickness lz of planks the builders create, m
  double joint_ct;                                       // translational compliance of new joints
  double joint_cr;                                       // rotational compliance of new joints
  Com::CVector3D gravity;                                // gravitational acceleration, world, m/s²
  CContactProp contact_prop;                             // the floor
  double mu_s;                                           // static friction coefficient
  double mu_k;                                           // kinetic friction coefficient
  // Whether the user has been told that a joint of this design joins two big faces, so that its
  // nails are not rated: set by the structural status, which reads the design as const; copies
  // go with the design, a new or loaded design starts untold.
  mutable bool is_unrated_joint_told = false;
};

// Outcome of a safe save.
enum class SAVE_RESULT {
  SAVED,         // the file holds what was written
  CANNOT_OPEN,   // the temporary file could not be created
  CANNOT_WRITE,  // writing, closing or renaming failed
};
// Safe save: write_body writes into "<fname>.tmp", which is then renamed over fname, so that a
// failed write leaves the previous file as it was (the temporary is removed). Prints nothing.
SAVE_RESULT SaveReplacing(const std::string& fname, const std::function<void(FILE*)>& write_body);

// The safe save, false after "cannot open file <fname>" or "cannot write file <fname>" on standard
// output.
bool WriteFileReplacing(const std::string& fname, const std::function<void(FILE*)>& write_body);

// Writes the three components of v with "%lf %lf %lf\n".
void myFPrintf(FILE* fp, const Com::CVector3D& v);
// Writes the OBJ vertex line "v %lf %lf %lf\n" of v.
void myFPrintfObj(FILE* fp, const Com::CVector3D& v);
// Reads three numbers into v; false, v unchanged, when the file does not hold three more numbers.
bool myFScanf(FILE* fp, Com::CVector3D& v);

#endif
