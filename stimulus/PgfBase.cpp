// PgfBase: see PgfBase.h.
#include "stimulus/PgfBase.h"

#include "records/Stim.h"

namespace PgfBase {

Tree::TreeDescriptor* PgfPoolTree = nullptr;
Stim::StimRootRecord* PgfPoolRoot = nullptr;
int32_t SeqScrollOffset = 0;
int32_t ActiveSeqIndex = 1;
int32_t ChnScrollOffset = 0;
int32_t ActiveChnIndex = 1;
int32_t SegScrollOffset = 0;
bool LoadStartupPgf = true;
bool CheckingEnabled = true;
bool FirstCheck = true;
bool NeedsRedraw = false;

namespace {
RefreshProc refreshProc = nullptr;
}  // namespace

double SubstituteParameter(double& value, int32_t source) {
  if (source >= 2 && source <= 11 && PgfPoolRoot != nullptr) {
    value = PgfPoolRoot->ParamValues[0][source - 2];
  }
  return value;
}

void SetRefresh(RefreshProc refresh) { refreshProc = refresh; }

void UpdateEverything(bool full) {
  NeedsRedraw = true;
  if (refreshProc != nullptr) refreshProc(full);
}

void ModuleInit() {}

}  // namespace PgfBase
