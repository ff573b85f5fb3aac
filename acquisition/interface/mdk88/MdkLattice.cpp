// MdkLattice: the logic upload command.
#include "acquisition/interface/mdk88/MdkLattice.h"

#include <string>

#include "acquisition/interface/mdk88/Mdk88Interface.h"
#include "acquisition/interface/mdk88/Mdk88Tools.h"
#include "ui/windows/Alert.h"
#include "ui/windows/FileSelect.h"
#include "ui/windows/TermIO.h"

namespace MdkLattice {

double StartTime = 0.0;
double BlinkTime = 0.0;

namespace {
bool gInitialized = false;
// CheckFirmware compares with this number and also prints it in its message, so both follow one
// change: firmware 7 is refused, 8 is accepted.
constexpr int32_t kFirstLogicFirmware = 8;
}  // namespace

bool CheckFirmware() {
  if (!Mdk88Interface::DeviceIsOpen()) {
    Alert::OK("Mdk8+8 not open!");
    return false;
  }
  int32_t driver = 0, firmware = 0, logic = 0;
  int32_t status = Mdk88Interface::GetVersions(0, driver, firmware, logic);
  // A status other than 0 means the three version numbers can't be relied on, so the firmware test
  // below is not reached and the status text is shown instead.
  if (status != 0) {
    Mdk88Interface::GetErrorText(status, Mdk88Tools::ErrorMessage);
    Alert::OK(Mdk88Tools::ErrorMessage);
    return false;
  }
  if (firmware >= kFirstLogicFirmware) return true;
  std::string text = "Mdk8+8 Firmware must be upgraded to version " + std::to_string(kFirstLogicFirmware) +
                     " (or later) beforehand!";
  Alert::OK(Strings::CStr::Of(text));
  return false;
}

bool UploadFPGA(Strings::CStr fileName) {
  // The progress dialog of a running upload would follow a successful
  // preparation, which this platform never gives.
  if (!Mdk88Tools::FPGA_Upload_Prepare(fileName)) {
    Alert::OK(Mdk88Tools::ErrorMessage);
    return false;
  }
  (void)Mdk88Tools::FPGA_Upload_Shutdown();  // the upload stops either way; the message below says why
  Alert::OK(Mdk88Tools::ErrorMessage);
  return false;
}

void GetAndUploadFPGA() {
  char fileName[256] = {};
  // Cancelling the file dialog ends the command here without an alert, since nothing has been
  // started yet.
  if (!FileSelect::Select(fileName, "*.QOR", FileSelect::kOpen, "Select FPGA File:")) return;
  // UploadFPGA has already shown the reason for a failure, so no second message follows here.
  if (!UploadFPGA(fileName)) return;
  Alert::Beep();
  Alert::OK("Power now the unit off and wait a few seconds.");
  TermIO::WriteLine(Strings::CStr::Of("FPGA uploaded: \"" + Strings::ToStd(fileName) + "\""));
}

void ModuleInit() {
  if (gInitialized) return;
  // Set before the other modules start, so a call that comes back here during their start-up
  // returns at once.
  gInitialized = true;
  Mdk88Tools::ModuleInit();
  Mdk88Interface::ModuleInit();
  FileSelect::ModuleInit();
  TermIO::ModuleInit();
}

}  // namespace MdkLattice
