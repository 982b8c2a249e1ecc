#include "app/app_state.h"

namespace {

// The edited mode before the first problem: every number 0, so slot 0 names plank 0.
CDesModeBound ZeroModeBound() {
  CDesModeBound mb;
  mb.iplank0 = mb.iplank1 = mb.iplank2 = 0;
  return mb;
}

}  // namespace

bool is_animation = true;
int isgg_hover = -1;
int ipicked_rb = -1;
int imode_userstudy = FEEDBACK_FULL;
bool is_show_feedback = false;
int imode_system = SYSTEM_EDIT;
int nPosAddPlank = 0;
int irb0_addplank = -1;
int irb2_addplank = -1;
int istat_struc = STATUS_SOUND;
unsigned int m_texName = 0;
double mov_begin_x = 0;
double mov_begin_y = 0;
int imodifier = 0;
bool is_button_pressed = false;
int iwin_des = 0;
int iwin_sim = 0;
int iwin_sgg = 0;
double tmode = 0;
int rigid_edit_mode = 0;
int iface0_addplank = 0;
int iface2_addplank = 0;
unsigned int m_texWidth = 0;
unsigned int m_texHeight = 0;

// Objects, constructed in this order and destroyed in the reverse one.
CJointedRigidBody jrb;
CJointedRigidBody jrb_pre;
Com::View::CCamera_2DH camera_des;
Com::View::CCamera_2DH camera_sim;
std::vector<CJointedRigidBody> aSggJRB;
std::vector<CDesModeBound> aDesModeBound;
CDesModeBound desModeBound = ZeroModeBound();
CSimulationSensitivity simSens;
Com::CVector3D pos0_addplank;
Com::CVector3D pos1_addplank;
Com::CVector3D pos2_addplank;
Com::CVector3D n0_addplank;
Com::CVector3D x0_addplank;
