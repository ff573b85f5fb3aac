// OsciProcs (stand-in): see OsciProcs.h.
#include "standins/OsciProcs.h"

namespace OsciProcs {

double Page = 1.0;
int32_t Redraws = 0;
void* Shown = nullptr;

void SetPage(double page) { Page = page; }
void DrawLast() { ++Redraws; }
void WipeAndDraw(void* sweep) { Shown = sweep; }

}  // namespace OsciProcs
