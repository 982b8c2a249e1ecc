// Start-up of the tool and its idle loop.
//
// Callbacks: every window registers the same functions (RegisterCallbacks in start_up.cpp), and
// each callback tells the windows apart by comparing glutGetWindow() with iwin_des, iwin_sim and
// iwin_sgg. What a callback decides is kept in a plain function that works on the globals without
// OpenGL (IdleTick here), so that tests run it without a window; the callback calls it, then GL.
#ifndef APP_START_UP_H
#define APP_START_UP_H

#include "furniture/furniture.h"
#include "ostrel/camera.h"

// Everything the program does before the GLUT main loop: the three windows (Simulation, hidden;
// Design; Suggestion) with their callbacks and lights, the banner texture "notations.pnm" in the
// Design window, the empty problem, the start design "example0.dat" and the fitted Design camera.
// Missing or unreadable files are said on standard output and start-up goes on without them.
void StartUp(int* argc, char** argv);

// Replaces jrb by the next built-in problem (1, 2, 3, 4, 0, 1, … after start-up builds problem 0),
// with the tool's model parameters, settled and refitted; fits both cameras, loads their
// projections and takes the undo snapshot. Leaves the Simulation Window current.
void SetNewProblem();

// The box a camera is fitted to for the design in its design configuration: that of its planks,
// or −0.3..0.3 on every axis without planks.
Com::CBoundingBox3D DesignViewBox(const CJointedRigidBody& design);

// Loads the camera's projection into window iwin (identity, then the camera's transform) and
// leaves that window current and its model-view matrix mode selected.
void LoadProjection(int iwin, const Com::View::CCamera& camera);

// One idle tick without OpenGL: the optimisation steps in SYSTEM_OPTIMIZE (leaving the mode once
// every joint holds, or with a message when a step fails), the structural status into istat_struc
// (of the state solved in the previous tick), then, while is_animation is set and the feedback
// level is not 0, a static solve of jrb from its current state (a backward-Euler step of 0.02 s at
// FEEDBACK_DYNAMIC); last, the Suggestion Window's designs derived from the design as it now is.
void IdleTick();

// The idle callback: waits for the next tick's slot (idle_pacer, at most 60 ticks a second), posts
// a redisplay of the three windows, then IdleTick().
void myGlutIdle();

#endif
