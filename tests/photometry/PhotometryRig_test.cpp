// The filter changer and the filter wheel on the simulated rig (the
// model-9/10 board with the model cell): a protocol's "Photometry" event
// moves the device, whose position (and the wheel's speed) goes out on the
// main digital port; the word is read back through the board's loop-back
// from output to input, and the bits of the port the device does not own
// stay as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/iocontrol/IOControls.h"
#include "photometry/Photometry.h"
#include "tests/protocols/ProtRunRigFixture.h"

namespace photorig {

using namespace rigtest;
using Photometry::Params;

std::vector<uint16_t> gPortWords;  // the main port's words, as the board took them
void OnMainPort(void*, int32_t, int32_t port, uint16_t word, double) {
  if (port == 8) gPortWords.push_back(word);
}

class PhotometryRig : public ProtRunRigFixture {
 protected:
  void SetUp() override {
    ProtRunRigFixture::SetUp();
    if (HasFatalFailure()) return;
    Photometry::ModuleInit();
    Photometry::InitModule();
    sim.SetDigitalListener(&OnMainPort, nullptr);
  }
  void TearDown() override {
    sim.SetDigitalListener(nullptr, nullptr);
    Photometry::InitModule();
    Setup::Settings.PhotoKind = 0;
    ProtRunRigFixture::TearDown();
  }
};

TEST_F(PhotometryRig, TheFilterEventsWordReachesThePortAndReadsBack) {
  struct Case {
    const char* what;
    int16_t kind;         // 2 filter changer, 3 filter wheel
    double position;      // the event's "wavelength": the filter position
    bool setSpeed;
    int32_t speed;
    uint16_t before;      // the port's word before the event
    uint16_t word;        // worked out from the device's rules
  };
  // Changer: the position on lines 0-3, lines 4-15 kept. Wheel: the
  // position on lines 0-3, the speed on lines 4-6, lines 7-15 kept.
  const Case cases[] = {
      {"changer to filter 5", 2, 5.0, false, 0, 0x00A3, static_cast<uint16_t>(0x00A0 | 5)},
      {"changer to filter 12, rounded from 11.6", 2, 11.6, false, 0, 0x00F0, static_cast<uint16_t>(0x00F0 | 12)},
      {"wheel to filter 9 at speed 2", 3, 9.0, true, 2, 0x00FF, static_cast<uint16_t>(0x0080 | (2 << 4) | 9)},
      {"wheel to filter 3 at speed 7", 3, 3.0, true, 7, 0x0001, static_cast<uint16_t>((7 << 4) | 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Setup::Settings.PhotoKind = c.kind;
    Photometry::InitParams(Params, c.kind);
    Photometry::GetTitle();
    Params.DeadTime = 0.001;
    IOControls::SetDigs(c.before);
    ASSERT_EQ(Vrl::ReadDigital(16) & 0xFF, c.before) << "the loop-back reads the port";
    while (Tree::Entries(ProtBase::Protocol) > 0) {
      void* e = Tree::Get(ProtBase::Protocol, 1);
      Tree::Delete(protTree, e);
    }
    ProtBase::PhotometryParams& p = Add(ProtBase::Photometry)->Params.Photometry;
    p.PhotoSetWavelength = true;
    p.PhotoWavelength = c.position;
    p.PhotoSetSpeed = c.setSpeed;
    p.PhotoSpeed = c.speed;
    gPortWords.clear();
    ASSERT_TRUE(RunProtocol()) << Lines();
    ASSERT_FALSE(gPortWords.empty()) << "the event wrote the port";
    EXPECT_EQ(gPortWords.back() & 0xFF, c.word);
    EXPECT_EQ(Vrl::ReadDigital(16) & 0xFF, c.word);
  }
}

}  // namespace photorig
