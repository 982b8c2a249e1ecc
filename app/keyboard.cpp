#include "app/keyboard.h"

#include <GL/freeglut.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>

#include "app/app_state.h"
#include "app/start_up.h"
#include "derivative_checks/joint_connectivity_test.h"
#include "derivative_checks/jointed_rigidbody_contact_test.h"
#include "derivative_checks/rigid_contact_test.h"
#include "derivative_checks/rigid_pointset_test.h"
#include "furniture/joint_connectivity.h"
#include "furniture/nail.h"
#include "furniture/refit.h"
#include "guidance/edit_furniture.h"
#include "guidance/edit_mode.h"
#include "guidance/furniture_optimizer.h"
#include "guidance/nail_bound_furniture.h"
#include "guidance/optimize_furniture.h"
#include "mechanics/jointed_rigidbody_contact.h"

using Com::CVector3D;

namespace {

// Nail and thickness presets of keys 6 and 7.
struct CNailPreset {
  double cap_shear, cap_pull, pitch, len_nail, rad_head, thickness;
};
constexpr CNailPreset kThickPreset = {300, 4500, 0.03 - 0.001, 0.045, 0.0058, 0.018};
constexpr CNailPreset kThinPreset = {190, 3500, 0.02, 0.032, 0.0045, 0.012};

// Writes the preset into every joint's nails, every plank's thickness and the model's thickness;
// masses, joint points and nail heads stay as they are.
void ApplyNailPreset(const CNailPreset& preset) {
  for (CNailJoint& nail : jrb.aNailJoint) {
    nail.cap_shear = preset.cap_shear;
    nail.cap_pull = preset.cap_pull;
    nail.pitch = preset.pitch;
    nail.len_nail = preset.len_nail;
    nail.rad_head = preset.rad_head;
  }
  for (CCorpel_Ini& ini : jrb.aRI) ini.len[2] = preset.thickness;
  jrb.thickness = preset.thickness;
}

// Plank-local position of corner ic of a plank in its mid-plane.
CVector3D MidPlaneCorner(const CCorpel_Ini& ini, unsigned ic) {
  const double* c = CContactPoints_RigidBody3D::corner[ic];
  return CVector3D(0.5 * ini.len[0] * c[0], 0.5 * ini.len[1] * c[1], 0);
}

void SolveJrb() {
  SolveStaticEquilibrium(jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aExtForce, jrb.gravity, jrb.contact_prop,
                         jrb.aFP);
}

// Key 0: the banner at feedback level 0; a state is solved to show, and cleared when hidden.
void ToggleFeedback() {
  is_show_feedback = !is_show_feedback;
  if (is_show_feedback) {
    SolveJrb();
  } else if (imode_userstudy == FEEDBACK_NONE) {
    for (CJoint_Fix_Force& jff : jrb.aJFixForce) {
      for (double& l : jff.lambda) l = 0;
    }
  }
}

// Key 1: planks with their length and width, joints with their planks and nail heads (in the
// frame of the plank the joint's big face belongs to).
void ListPlanksAndNails() {
  for (unsigned irb = 0; irb < jrb.aRI.size(); ++irb) {
    std::cout << irb << " " << jrb.aRI[irb].len[0] << " " << jrb.aRI[irb].len[1] << std::endl;
  }
  for (unsigned ifix = 0; ifix < jrb.aFix.size(); ++ifix) {
    const CJoint_Fix& jf = jrb.aFix[ifix];
    std::cout << ifix << "   irb0:" << jf.irb0 << "   irb1 " << jf.irb1 << std::endl;
    const CCorpel_Ini& ini0 = jrb.aRI[jf.irb0];
    const Com::CMatrix3 R = ini0.GetInitialRotMatrix();
    const std::vector<CVector3D>& heads = jrb.aNailJoint[ifix].aPosHead;
    for (unsigned k = 0; k < heads.size(); ++k) {
      std::cout << "   " << k << " " << R.MatVecTrans(heads[k] - ini0.pos) << std::endl;
    }
  }
}

// Key 4: a design file named on standard input replaces the design.
KEY_FOLLOW_UP LoadNamedDesign(int name_fd) {
  std::cout << "type the name of the design file to load" << std::endl;
  std::string name;
  switch (ReadFileNameWord(name_fd, kFileNameWaitSeconds * 1000, name)) {
    case NAME_READ::WORD:
      break;
    case NAME_READ::NO_WORD:
      std::cout << "no file name given" << std::endl;
      return KEY_FOLLOW_UP::NONE;
    case NAME_READ::TOO_LONG:
      std::cout << "file name longer than 255 characters" << std::endl;
      return KEY_FOLLOW_UP::NONE;
    case NAME_READ::LINE_TOO_LONG:
      std::cout << "file name line longer than 4096 characters" << std::endl;
      return KEY_FOLLOW_UP::NONE;
    case NAME_READ::END_OF_INPUT:
      std::cout << "no file name: standard input is closed" << std::endl;
      return KEY_FOLLOW_UP::NONE;
    case NAME_READ::TIMED_OUT:
      std::cout << "no file name typed within " << kFileNameWaitSeconds << " s" << std::endl;
      return KEY_FOLLOW_UP::NONE;
  }
  if (!jrb.loadFile(name)) return KEY_FOLLOW_UP::NONE;
  TakeReplacedDesign(DESIGN_CHANGE::LOAD_FILE);
  camera_des.Fit(DesignViewBox(jrb));
  return KEY_FOLLOW_UP::LOAD_DESIGN_PROJECTION;
}

// Key 9: the planks fall apart; the idle loop takes time steps from now on.
void RemoveAllJoints() {
  jrb.aFix.clear();
  jrb.aFixDir.clear();
  jrb.aNailJoint.clear();
  jrb.aJFixForce.clear();
  imode_userstudy = FEEDBACK_DYNAMIC;
  TakeReplacedDesign(DESIGN_CHANGE::REMOVE_JOINTS);
}

// Key d: a copy of the picked plank 3 thicknesses towards the viewer, joined wherever the
// original is joined with a big face of its own or to another plank's big face.
void DuplicatePickedPlank() {
  const int p = ind_picked_obj;
  if (p < 0 || p >= static_cast<int>(jrb.aRI.size())) return;
  const unsigned ip = static_cast<unsigned>(p);
  CCorpel_Ini copy = jrb.aRI[ip];
  const Com::CMatrix3 R = copy.GetInitialRotMatrix();
  CVector3D z(R.mat[2], R.mat[5], R.mat[8]);
  CVector3D org, dir;
  camera_des.GetRayVerticalScreen(0, 0, org, dir);
  if (Com::Dot(z, dir) < 0) z = -z;
  const CVector3D offset = 3 * copy.len[2] * z;
  copy.pos += offset;
  const unsigned q = jrb.AddRigidBody();
  jrb.aRI[q] = copy;
  ind_picked_obj = static_cast<int>(q);
  // Only the joints there were before: each new joint is appended to the lists read here.
  const unsigned nfix = static_cast<unsigned>(jrb.aFix.size());
  const CVector3D ex(1, 0, 0), ey(0, 1, 0), ez(0, 0, 1);
  for (unsigned ifix = 0; ifix < nfix; ++ifix) {
    const CJoint_Fix jf = jrb.aFix[ifix];
    const unsigned idir0 = jrb.aFixDir[ifix].first, idir1 = jrb.aFixDir[ifix].second;
    const bool is_big0 = idir0 == 4 || idir0 == 5, is_big1 = idir1 == 4 || idir1 == 5;
    if (jf.irb0 == ip && is_big1) {
      jrb.AddFixJoint(q, jf.irb1, idir0, idir1, jf.pos_joint + offset, ex, ey, ez, jf.ct, jf.cr);
    }
    if (jf.irb1 == ip && is_big0) {
      jrb.AddFixJoint(jf.irb0, q, idir0, idir1, jf.pos_joint + offset, ex, ey, ez, jf.ct, jf.cr);
    }
  }
  const CContactProp& floor = jrb.contact_prop;
  for (unsigned ic = 0; ic < 4; ++ic) {
    const CVector3D P = copy.GetInitialPosition(MidPlaneCorner(copy, ic));
    jrb.aFP[q].aCP[ic].contact = Com::Dot(floor.floor_pos - P, floor.floor_normal) > -0.1 * jrb.thickness;
  }
  EnforceContact_ChangeBoxLen(jrb.aRI, jrb.aFP, floor.floor_normal, floor.floor_pos);
  EnforceJointConnectivity_ChangeBoxLen(jrb.aRI, jrb.aFix, jrb.aFixDir, true);
  PlaceNailsToJoint(jrb.aNailJoint, jrb.aRI, jrb.aFix, jrb.aFixDir);
  TakeReplacedDesign(DESIGN_CHANGE::DUPLICATE_PLANK);
  simSens.Initialize(static_cast<unsigned>(jrb.aRI.size()), static_cast<unsigned>(jrb.aFix.size()));
}

std::string Count(std::size_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// Whether the design has at least nplank planks and njoint joints, as a check key that names
// object 1 needs; says so in one line when not.
bool HasObjects(unsigned char key, unsigned nplank, unsigned njoint) {
  if (jrb.aRI.size() >= nplank && jrb.aFix.size() >= njoint) return true;
  std::cout << "key " << key << " needs " << (nplank > 0 ? "plank 1" : "") << (nplank > 0 && njoint > 0 ? " and " : "")
            << (njoint > 0 ? "joint 1" : "") << ": the design has " << Count(jrb.aRI.size(), "plank") << " and "
            << Count(jrb.aFix.size(), "joint") << std::endl;
  return false;
}

// Keys g, i and j: the residual check of joint 1's point along x.
void CheckJointResidual(unsigned char key, ANCHOR_RELOCATION_TYPE reloc) {
  if (!HasObjects(key, 0, 2)) return;
  TestSensitiveResidual_JointedRigidBodyContactSystem(PARAM_JOINT_POS, 1, 0, reloc, jrb.aRI, jrb.aRD, jrb.aFix,
                                                      jrb.aJFixForce, jrb.aExtForce, jrb.gravity, jrb.contact_prop,
                                                      jrb.aFP);
}

// Key t: the equilibrium checks of plank 1's centre, turn and length and of joint 1's point.
void CheckObjectOne(unsigned char key) {
  if (!HasObjects(key, 2, 2)) return;
  const struct {
    PARAM_TYPE type;
    unsigned idim;
  } params[] = {{PARAM_PLANK_POS, 1}, {PARAM_PLANK_ROT, 2}, {PARAM_PLANK_LEN, 0}, {PARAM_JOINT_POS, 0}};
  for (const auto& c : params) {
    TestSensitivePRLM_InitialConfigBox_JointedRigidBodyContactSystem(c.type, 1, c.idim, ANCHOR_INITIAL, jrb.aRI,
                                                                     jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aExtForce,
                                                                     jrb.gravity, jrb.contact_prop, jrb.aFP);
  }
}

// Key u: the equilibrium check of plank 1's turn about its local y.
void CheckPlankOneTurn(unsigned char key) {
  if (!HasObjects(key, 2, 0)) return;
  CDesignSensitivity mode;
  GetDesignSensitivity(mode, jrb.aRI, jrb.aFix, jrb.aFixDir, 1, MODE_ROT_Y, GetContactSideMask(jrb.aFP[1]),
                       jrb.contact_prop);
  TestSensitivePRLM_InitialConfigBox_JointedRigidBodyContactSystem(mode, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aFixDir,
                                                                   jrb.aJFixForce, jrb.aExtForce, jrb.gravity,
                                                                   jrb.contact_prop, jrb.aFP);
}

// Key h: every flagged corner's anchor back onto its design position, then a solve.
void ResetAnchors() {
  for (unsigned irb = 0; irb < jrb.aRI.size(); ++irb) {
    for (unsigned ic = 0; ic < 4; ++ic) {
      CFrictionPoint& cp = jrb.aFP[irb].aCP[ic];
      if (cp.contact) cp.anchor = jrb.aRI[irb].GetInitialPosition(MidPlaneCorner(jrb.aRI[irb], ic));
    }
  }
  SolveJrb();
}

// Key r: the shear and pull-out ratios of every joint in percent.
void ListJointCapacity() {
  for (unsigned ifix = 0; ifix < jrb.aFix.size(); ++ifix) {
    double shear = 0, pull = 0;
    DisplayJointCapacity(ifix, shear, pull, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aFixDir,
                         jrb.aNailJoint);
    std::cout << ifix << "   shear : " << 100 * shear << "    pull : " << 100 * pull << std::endl;
  }
}

// Key p: the optimisation of the idle loop starts, or stops.
void ToggleOptimisation() {
  jrb_pre = jrb;
  if (imode_system == SYSTEM_OPTIMIZE) {
    EnterEditMode();
  } else {
    imode_system = SYSTEM_OPTIMIZE;
  }
}

}  // namespace

NAME_READ ReadFileNameWord(int fd, int timeout_ms, std::string& name) {
  constexpr std::size_t kMaxName = 255, kMaxLine = 4096;
  if (fd < 0) return NAME_READ::END_OF_INPUT;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string word;
  bool is_word_done = false, is_too_long = false;
  // Characters of the line read so far, its end not counted. One at a time, so that nothing of the
  // next line is taken; an over-long line is still read to its end, or its tail would be the next
  // name read.
  std::size_t nline = 0;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd pfd = {fd, POLLIN, 0};
    const int ready = poll(&pfd, 1, left > 0 ? static_cast<int>(left) : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (pfd.revents & POLLNVAL)) return NAME_READ::END_OF_INPUT;
    if (ready == 0) return NAME_READ::TIMED_OUT;
    char c = 0;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (word.empty() && nline <= kMaxLine) return NAME_READ::END_OF_INPUT;
      break;  // the last line had no line end
    }
    if (c == '\n') break;
    if (++nline > kMaxLine) continue;
    const bool is_blank = c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
    if (is_blank) {
      if (!word.empty()) is_word_done = true;
      continue;
    }
    if (is_word_done) continue;
    if (word.size() == kMaxName) {
      is_too_long = true;
      continue;
    }
    word.push_back(c);
  }
  if (nline > kMaxLine) return NAME_READ::LINE_TOO_LONG;
  if (is_too_long) return NAME_READ::TOO_LONG;
  if (word.empty()) return NAME_READ::NO_WORD;
  name = word;
  return NAME_READ::WORD;
}

namespace {

// The decision of a key (the table), before the Suggestion Window's designs are derived.
KEY_FOLLOW_UP RunKey(unsigned char key, int name_fd) {
  switch (key) {
    case 27:  // Esc
      if (imode_system == SYSTEM_ADD) nPosAddPlank = 0;
      break;
    case ' ':
      return KEY_FOLLOW_UP::NEW_PROBLEM;
    case '-':
      jrb.writeFileObj("hoge.obj");
      break;
    case '0':
      ToggleFeedback();
      break;
    case '1':
      ListPlanksAndNails();
      break;
    case '2':
      jrb.writeFile("hoge.dat");
      break;
    case '3':
      if (jrb.loadFile("hoge.dat")) TakeReplacedDesign(DESIGN_CHANGE::LOAD_SAVED);
      break;
    case '4':
      return LoadNamedDesign(name_fd);
    case '5':
      PrintOutForceSpace(jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aFixDir, jrb.aNailJoint, jrb.aExtForce,
                         jrb.gravity, jrb.contact_prop, jrb.aFP);
      break;
    case '6':
      std::cout << "make the plank thick" << std::endl;
      ApplyNailPreset(kThickPreset);
      break;
    case '7':
      ApplyNailPreset(kThinPreset);
      break;
    case '9':
      RemoveAllJoints();
      break;
    case 'q':
    case 'Q':
      return KEY_FOLLOW_UP::QUIT;
    case 'a':
      is_animation = !is_animation;
      break;
    case 'b':
      jrb.ClearValue();
      break;
    case 'c':
      jrb.Clear();
      TakeReplacedDesign(DESIGN_CHANGE::CLEAR);
      break;
    case 'd':
      DuplicatePickedPlank();
      break;
    case 'e':
      TestContact();
      TestStaticFriction();
      TestKineticFriction();
      break;
    case 'f':
      TestContact_RigidPointSet();
      TestStaticFriction_RigidPointSet();
      break;
    case 'g':
      CheckJointResidual(key, ANCHOR_INITIAL);
      break;
    case 'i':
      CheckJointResidual(key, ANCHOR_FIX);
      break;
    case 'j':
      CheckJointResidual(key, ANCHOR_FOLLOW);
      break;
    case 'h':
      ResetAnchors();
      break;
    case 'k':
      EnforceJointConnectivity_ChangeBoxLen(jrb.aRI, jrb.aFix, jrb.aFixDir, true);
      EnforceContact_ChangeBoxLen(jrb.aRI, jrb.aFP, jrb.contact_prop.floor_normal, jrb.contact_prop.floor_pos);
      break;
    case 'l':
      EnforceJointConnectivity_ChangeBoxPosRotLen(jrb.aRI, jrb.aFix, jrb.aFixDir);
      break;
    case 'm':
      TestSensitive_JointConnectivityEnergy();
      break;
    case 'n':
      for (unsigned ifix = 0; ifix < jrb.aFix.size(); ++ifix) {
        if (!CheckJointInside(ifix, jrb.aRI, jrb.aFix, jrb.aFixDir)) FlipJoint(ifix, jrb.aRI, jrb.aFix, jrb.aFixDir);
      }
      break;
    case 'o': {
      std::string why;
      if (!Optimize_GradModes(1.0e-5, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aFixDir, jrb.aExtForce,
                              jrb.gravity, jrb.contact_prop, jrb.aFP, why)) {
        std::cout << "no descent step: " << why << std::endl;
      }
      break;
    }
    case 'p':
      ToggleOptimisation();
      break;
    case 'r':
      ListJointCapacity();
      break;
    case 's':
      MakeSuggestionSupportMaterial2(jrb, aSggJRB);
      break;
    case 't':
      CheckObjectOne(key);
      break;
    case 'u':
      CheckPlankOneTurn(key);
      break;
    case 'v':
      FindInitialConfiguration_SameFrictionAnchor(jrb);
      PlaceNailsToJoint(jrb.aNailJoint, jrb.aRI, jrb.aFix, jrb.aFixDir);
      break;
    default:
      break;
  }
  return KEY_FOLLOW_UP::NONE;
}

}  // namespace

KEY_FOLLOW_UP KeyCommand(unsigned char key, int name_fd) {
  const KEY_FOLLOW_UP follow_up = RunKey(key, name_fd);
  DeriveSuggestionCells();
  return follow_up;
}

void myGlutKeyboard(unsigned char key, int /*x*/, int /*y*/) {
  switch (KeyCommand(key)) {
    case KEY_FOLLOW_UP::NONE:
      break;
    case KEY_FOLLOW_UP::NEW_PROBLEM:
      SetNewProblem();
      break;
    case KEY_FOLLOW_UP::LOAD_DESIGN_PROJECTION:
      LoadProjection(iwin_des, camera_des);
      break;
    case KEY_FOLLOW_UP::QUIT:
      std::exit(0);
  }
}

bool SpecialKeyCommand(int key, Com::View::CCamera_2DH& camera, bool can_turn) {
  const double a = 0.17452777777777778;  // 10 degrees, with pi taken as 3.1415
  switch (key) {
    case GLUT_KEY_LEFT:
    case GLUT_KEY_RIGHT:
    case GLUT_KEY_UP:
    case GLUT_KEY_DOWN:
      if (!can_turn) return false;
      if (key == GLUT_KEY_LEFT) camera.theta += a;
      if (key == GLUT_KEY_RIGHT) camera.theta -= a;
      if (key == GLUT_KEY_UP) camera.phi += a;
      if (key == GLUT_KEY_DOWN) camera.phi -= a;
      return true;
    case GLUT_KEY_PAGE_UP:
      camera.SetScale(0.9 / camera.inv_scale);
      return true;
    case GLUT_KEY_PAGE_DOWN:
      camera.SetScale(1.1111 / camera.inv_scale);
      return true;
    default:
      return false;
  }
}

void myGlutSpecialFunc(int key, int /*x*/, int /*y*/) {
  const int iwin = glutGetWindow();
  if (iwin == iwin_des) {
    SpecialKeyCommand(key, camera_des, true);
    LoadProjection(iwin_des, camera_des);
  } else if (iwin == iwin_sim) {
    SpecialKeyCommand(key, camera_sim, false);
    LoadProjection(iwin_sim, camera_sim);
  }
}

void DemoChangeCameraSpecialKey(int key, Com::View::CCamera& camera) {
  DemoChangeCamera(key, glutGetModifiers() != 0, camera);
}

void DemoChangeCamera(int key, bool is_modifier, Com::View::CCamera& camera) {
  const double fov_degrees = 180 * camera.fov_y / 3.1415926;
  switch (key) {
    case GLUT_KEY_PAGE_UP:
      if (!is_modifier) camera.SetScale(0.9 / camera.inv_scale);
      else if (camera.is_pers) camera.SetFovY(fov_degrees + 10);
      break;
    case GLUT_KEY_PAGE_DOWN:
      if (!is_modifier) camera.SetScale(1.111 / camera.inv_scale);
      else if (camera.is_pers) camera.SetFovY(fov_degrees - 10);
      break;
    case GLUT_KEY_END:
      camera.SetIsPers(!camera.is_pers);
      break;
    default:
      break;
  }
}

double WindowAspect(int w, int h) { return static_cast<double>(w) / (h < 1 ? 1 : h); }

void myGlutResize(int w, int h) {
  const int iwin = glutGetWindow();
  Com::View::CCamera* camera = nullptr;
  if (iwin == iwin_des) camera = &camera_des;
  if (iwin == iwin_sim) camera = &camera_sim;
  if (camera != nullptr) {
    camera->win_aspect = WindowAspect(w, h);
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    Com::View::SetProjectionTransform(*camera);
  }
  glutPostRedisplay();
}
