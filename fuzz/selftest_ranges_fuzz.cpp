// A self-test range file read by the protocol layer's range-file reader.
// The first input byte picks the interface kind whose calibration block is
// read (low two bits) and, with bit 2, whether the group readers look for
// section keys first; the rest is the file's text. Every group reader runs
// in turn until the file ends, then the calibration block and one more line.
// Then the self-test reader reads the whole file into the self-test records,
// with the board's hardware-option bits taken from the first two bytes of
// the text, the reference-gain-trim board and the extended C-fast range from
// the selector byte's bits 3 and 4, and the version question answered by its
// bit 5.
#include <cstddef>
#include <cstdint>

#include "acquisition/interface/Vrl.h"
#include "amplifier/q9core/ADMeasure.h"
#include "amplifier/q9calibration/Protocol.h"
#include "amplifier/q9calibration/Q9Protocol.h"
#include "amplifier/q9calibration/Q9Tester.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Types.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  Protocol::ModuleInit();
  Q9Tester::ModuleInit();
  Q9Tester::InitAllModules();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LLVMFuzzerInitialize(nullptr, nullptr);
  FuzzSupport::Forget();
  FuzzSupport::Input in{data, size};
  const uint8_t which = in.Byte();
  Protocol::InitModule();
  ADMeasure::InitModule();
  if (!FuzzSupport::WriteFile("Selftest_fuzz.QOR", in.data, in.size)) return 0;
  Protocol::OpenInFile("Selftest_fuzz.QOR");
  if (Protocol::FileError) return 0;
  const bool sections = (which & 4) != 0;
  Protocol::TransferRecord transfer;
  Protocol::SpanRecord span;
  Protocol::FQRecord fq;
  Protocol::RisetimeRecord rise;
  Protocol::ExponentialRecord exponential;
  Protocol::OffsetDacRecord offsetDac;
  Protocol::TestValueRecord gain;
  for (int32_t round = 0; round < 64 && !Protocol::FileError; ++round) {
    if (sections) Protocol::FindString("[");
    switch (round % 7) {
      case 0: (void)Protocol::ReadTransfer(transfer); break;  // the fuzz asks only that a read ends
      case 1: (void)Protocol::ReadSpan(span); break;  // the fuzz asks only that a read ends
      case 2: (void)Protocol::ReadFQ(fq); break;  // the fuzz asks only that a read ends
      case 3: (void)Protocol::ReadRisetime(rise); break;  // the fuzz asks only that a read ends
      case 4: (void)Protocol::ReadExponential(exponential); break;  // the fuzz asks only that a read ends
      case 5: (void)Protocol::ReadGain(gain, true); break;  // the fuzz asks only that a read ends
      default: Protocol::ReadOffsetDac(offsetDac); break;
    }
    Protocol::ReadRealValue(gain, 0.001);
  }
  // The calibration block, from the start of the file again.
  Protocol::CloseInFile();
  Protocol::OpenInFile("Selftest_fuzz.QOR");
  Vrl::DoSetBoardType(static_cast<VrlBase::BoardType>(which & 3));
  Protocol::ReadLine();
  Protocol::ReadCalibFactors();
  Protocol::ReadLine();
  Protocol::FindBeginning("Selftest", "The range file has no section for this amplifier.");
  Protocol::CloseInFile();
  Vrl::DoSetBoardType(VrlBase::kNoBoard);

  // The self-test records from the whole file.
  const uint16_t options = in.size >= 2 ? static_cast<uint16_t>(in.data[0] | in.data[1] << 8) : 0;
  const uint16_t savedOptions = Q9Base::HardwareVersion;
  const char savedVersion = Q9Base::BoardVersion;
  const bool savedCFast = Q9Types::State.HasCFastHigh;
  Q9Base::HardwareVersion = options;
  Q9Base::BoardVersion = (which & 8) != 0 ? 'Y' : 'G';
  Q9Types::State.HasCFastHigh = (which & 16) != 0;
  Alert::QueueAnswers({(which & 32) != 0 ? 1 : 0});
  Protocol::InitModule();
  Q9Protocol::Q9MuxTestResults mux;
  Q9Protocol::Q9TestResults results;
  Q9Protocol::Q9HFCalResults hf;
  Q9Protocol::ReadProtocol("Selftest_fuzz.QOR", mux, results, hf);
  if (results.ccTrackCount > 5) __builtin_trap();
  Protocol::CloseInFile();
  Q9Base::HardwareVersion = savedOptions;
  Q9Base::BoardVersion = savedVersion;
  Q9Types::State.HasCFastHigh = savedCFast;
  return 0;
}
