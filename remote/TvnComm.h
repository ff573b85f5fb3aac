// TvnComm: the program's side of remote control.
//
// Starts and stops the batch link (BatchComm) from the settings
// ("BatchCommKind" 0 off, 1 receiver, 2 sender; "BatchCommPolling",
// "BatchCommAddresses", "BatchCommTarget", "BatchCommPath"), runs it once
// per pass of the main event filter, and holds the dispatcher of the
// program's remote commands: a keyword table tested in a fixed order, each
// keyword matched with its exact length (keywords that take arguments end
// in a blank). The query-state word, the sweep queries, "SetValue " and the
// GLP login live here; the file, window, notification and slave-trace
// procedures are in TvnCommIO, the marker, protocol, sequence, target and
// imaging commands in TvnCommProcs.
//
// In GLP mode a partner must log in first: it asks for a login key
// ("GetLoginKey", valid 60 s) and sends user name and password masked with
// the key ("Login "); until then every command but "Query" is answered
// "error_NoLogin".
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace TvnComm {

extern uint16_t LoginKey;
extern double KeyTimeout;

// One pass of remote control; the result of the batch link's pass.
bool Process();
// Process when remote control is on (the main event filter's task).
void PeriodicTask();
bool Startup();
void Activate();
// The Configuration window changed a folder that remote commands may use:
// the folders are resolved again, and a link that is on while its batch
// folder ("BatchCommPath") is no longer the one its files lie in moves
// there: it ends on the old files as at its close (the partner reads
// "Terminated") and starts again on the new ones.
void FoldersChanged();
// Ends the link; a series waiting for the partner's start answer ends with it.
void Close();
bool Running();
void InitModules();
void InitModule();
void ModuleInit();

// The dispatcher: TRUE when the current line's keyword is one of the table.
bool Process_TvnCommands();
void Process_ShutdownProgram();
void Process_EndCommunication();
void AppendQuery();

void DoSweepInfo();
void DoSweepInfoExt();
void DoSetValue();

// "SetPGF TARGET= name SOURCE= name CHANNEL= n DAC= d ADC= a ...": rebuilds
// the channels of a pool sequence from channels of pool sequences (the
// target itself included), channel i from clause i, each clause copied as
// it is read (a source channel as it is at that clause); channels beyond
// the last clause are removed when the line ends normally. A bad clause
// ends the command and leaves the clauses before it in place; once a clause
// was copied the result is validated.
void DoSetPGF();

// ---- login ----
void NewLoginKey();
void DoLogin();
// Decodes two characters per byte (codes 64..79) and unmasks with the key:
// even positions with its low byte, odd ones with its high byte.
void Decrypt(Strings::Str text, int32_t& length);
// The partner's side: masks with the key and encodes.
std::string Encrypt(const std::string& plain, uint16_t key);

// What the login needs of the login module; tests replace them (nullptr
// restores the login module's).
using GlpProc = bool (*)();
using LoginProc = bool (*)(Strings::CStr user, Strings::CStr password);
void SetLoginProcs(GlpProc isGlp, LoginProc login);

// The wait between two passes of a busy wait for a partner's answer (a
// short sleep; tests on virtual time move their clock here instead).
using IdleProc = void (*)();
void SetIdleProc(IdleProc idle);
void IdleWait();

}  // namespace TvnComm
