#include "app/start_up.h"

#include <GL/freeglut.h>

#include <iostream>
#include <string>

#include "app/app_state.h"
#include "app/banner_texture.h"
#include "app/demo_problems.h"
#include "app/display.h"
#include "app/idle_pacer.h"
#include "app/keyboard.h"
#include "app/mouse.h"
#include "furniture/joint_connectivity.h"
#include "furniture/nail.h"
#include "guidance/edit_mode.h"
#include "guidance/nail_bound_furniture.h"
#include "guidance/optimize_furniture.h"
#include "mechanics/jointed_rigidbody_contact.h"

namespace {

// The callbacks every window shares; the passive motion only where the cursor does something
// without a button (the Design and Suggestion windows).
void RegisterCallbacks(bool is_passive_motion) {
  glutDisplayFunc(myGlutDisplay);
  glutReshapeFunc(myGlutResize);
  glutKeyboardFunc(myGlutKeyboard);
  glutSpecialFunc(myGlutSpecialFunc);
  glutMouseFunc(myGlutMouse);
  glutMotionFunc(myGlutMotion);
  if (is_passive_motion) glutPassiveMotionFunc(myGlutPassiveMotion);
  glutIdleFunc(myGlutIdle);
}

// Lighting of a window: a white key light from above the viewer and a dimmer one at light1.
void SetLights(const float light1[4]) {
  const float light0[4] = {0, 10, 20, 0};
  const float diffuse0[4] = {0.8f, 0.8f, 0.8f, 1};
  const float diffuse1[4] = {0.4f, 0.4f, 0.4f, 1};
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glLightfv(GL_LIGHT0, GL_POSITION, light0);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse0);
  glEnable(GL_LIGHT1);
  glLightfv(GL_LIGHT1, GL_POSITION, light1);
  glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse1);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

int OpenWindow(int x, int y, int w, int h, const char* title, bool is_passive_motion) {
  glutInitWindowPosition(x, y);
  glutInitWindowSize(w, h);
  const int iwin = glutCreateWindow(title);
  RegisterCallbacks(is_passive_motion);
  return iwin;
}

// Whether every joint of the design is within its nails' capacity; joints of two big faces carry
// no rated nails and pass.
bool IsEveryJointHeld(const CJointedRigidBody& design) {
  for (unsigned int ifix = 0; ifix < design.aFix.size(); ++ifix) {
    double shear = 0, pull = 0;
    DisplayJointCapacity(ifix, shear, pull, design.aRI, design.aRD, design.aFix, design.aJFixForce, design.aFixDir,
                         design.aNailJoint);
    if (!IsWithinCapacity(shear, pull)) return false;
  }
  return true;
}

// The optimisation mode's share of a tick: 20 descent steps on the joint moments from the design
// put back on its floor and joints, then the nails re-placed. The mode ends once every joint holds,
// or when a step fails, since no later tick would get further.
void OptimizeTick() {
  EnforceContact_ChangeBoxLen(jrb.aRI, jrb.aFP, jrb.contact_prop.floor_normal, jrb.contact_prop.floor_pos);
  EnforceJointConnectivity_ChangeBoxLen(jrb.aRI, jrb.aFix, jrb.aFixDir, true);
  bool is_stepped = true;
  std::string why;
  for (unsigned int istep = 0; istep < 20 && is_stepped; ++istep) {
    is_stepped = Optimize_GradModes(1.0e-5, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aFixDir, jrb.aExtForce,
                                    jrb.gravity, jrb.contact_prop, jrb.aFP, why);
  }
  PlaceNailsToJoint(jrb.aNailJoint, jrb.aRI, jrb.aFix, jrb.aFixDir);
  if (!is_stepped) std::cout << "optimisation stopped: " << why << std::endl;
  if (!is_stepped || IsEveryJointHeld(jrb)) EnterEditMode();
}

}  // namespace

Com::CBoundingBox3D DesignViewBox(const CJointedRigidBody& design) {
  if (design.aRI.empty()) return Com::CBoundingBox3D(-0.3, 0.3, -0.3, 0.3, -0.3, 0.3);
  return design.GetBoundingBox(false);
}

void LoadProjection(int iwin, const Com::View::CCamera& camera) {
  glutSetWindow(iwin);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  Com::View::SetProjectionTransform(camera);
  glMatrixMode(GL_MODELVIEW);
}

void StartUp(int* argc, char** argv) {
  glutInit(argc, argv);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);

  iwin_sim = OpenWindow(510, 100, 400, 600, "Simulation Window", false);
  const float light1_sim[4] = {3, 10, 10, 0};
  SetLights(light1_sim);
  glutHideWindow();

  iwin_des = OpenWindow(310, 100, 600, 600, "Design window", true);
  const float light1_des[4] = {-3, 5, 10, 0};
  SetLights(light1_des);
  glEnable(GL_LINE_SMOOTH);
  glEnable(GL_POINT_SMOOTH);
  ReadPNMTexture("notations.pnm", m_texName, m_texWidth, m_texHeight);
  glEnable(GL_TEXTURE_2D);
  const float border[4] = {1, 1, 1, 0};
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

  iwin_sgg = OpenWindow(910, 100, 300, 600, "Suggestion Window", true);
  // Passive motion stops at the window's edge: leaving it must end the preview.
  glutEntryFunc(myGlutEntry);
  const float light1_sgg[4] = {3, 10, 10, 0};
  SetLights(light1_sgg);

  // 30 and 20 degrees, with pi taken as 3.1415.
  camera_des.theta = 0.5235833333333334;
  camera_des.phi = 0.34905555555555556;
  SetNewProblem();
  if (jrb.loadFile("example0.dat")) TakeReplacedDesign(DESIGN_CHANGE::LOAD_FILE);
  camera_des.Fit(DesignViewBox(jrb));
  LoadProjection(iwin_des, camera_des);
  is_animation = true;
}

void SetNewProblem() {
  static unsigned int iprob = 0;
  BuildDemoProblem(iprob, jrb);
  TakeReplacedDesign(DESIGN_CHANGE::NEW_PROBLEM);
  camera_des.rot_mode = 1;
  camera_des.Fit(DesignViewBox(jrb));
  LoadProjection(iwin_des, camera_des);
  SettleDesign(jrb);
  camera_sim.rot_mode = 1;
  camera_sim.Fit(jrb.GetBoundingBox(true));
  LoadProjection(iwin_sim, camera_sim);
  jrb_pre = jrb;
  iprob = (iprob + 1) % kNumDemoProblems;
}

namespace {

// The equilibrium share of a tick: a static solve from the current state, or a time step.
void AdvanceState() {
  if (!is_animation || imode_userstudy == FEEDBACK_NONE) return;
  if (imode_userstudy == FEEDBACK_DYNAMIC) {
    double r0 = 0, r1 = 0;
    StepTime_BackwardEular_JointedRigidBodyContactSystem(0.02, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce,
                                                         jrb.aExtForce, jrb.gravity, jrb.contact_prop, jrb.mu_s,
                                                         jrb.mu_k, jrb.aFP, r0, r1);
  } else {
    SolveStaticEquilibrium(jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aExtForce, jrb.gravity,
                           jrb.contact_prop, jrb.aFP);
  }
}

}  // namespace

void IdleTick() {
  if (imode_system == SYSTEM_OPTIMIZE) OptimizeTick();
  istat_struc = GetStatus(jrb);
  AdvanceState();
  DeriveSuggestionCells();
}

void myGlutIdle() {
  idle_pacer.Wait();
  for (const int iwin : {iwin_des, iwin_sim, iwin_sgg}) {
    glutSetWindow(iwin);
    glutPostRedisplay();
  }
  IdleTick();
}
