// Program: the program definition, which fixes which edition a build is.
//
// Each edition has its own definition module (editions/<name>/) that sets,
// at link time, the edition's names, creator code, start procedure and the
// default buffer-heap sizes. That module installs its definition procedure
// here (`Edition`) before start-up; `Program::Define` runs it when MacEnv's
// start-up reaches that step.
#pragma once

namespace Program {

using DefineProc = void (*)();

// The edition's definition procedure; nil until an edition installs one.
extern DefineProc Edition;

// Sets the program definition (MacEnv::Creator, ShortName, LongName,
// StartupProc, then the buffer-heap defaults) through the installed
// edition's procedure. Without an edition, only the buffer-heap defaults
// (16000, 3600, 400 KB) are set.
void Define();

// Sets the buffer-heap defaults of this program family (16000, 3600, 400 KB).
void SetDefaultHeapSizes();

// Initialises Buffer, KdrlTypes, MacEnv, Strings, UserQueue and the edition
// entry module, whose initialiser pulls in every module of the program.
void ModuleInit();

}  // namespace Program
