// The batch link as the Configuration window leaves it for the imaging
// peer on the simulated rig: the polling sender in a folder of the test's,
// on the rig's clock, the peer (the simulated imaging application) as its
// receiver; and the link ended again.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "config/Setup.h"
#include "records/StimBase.h"
#include "remote/BatchComm.h"
#include "remote/TvnComm.h"
#include "remote/TvnCommIO.h"
#include "sim/imaging/ImagingPeer.h"
#include "tests/protocols/RigMachinery.h"

namespace imaginglink {

// The link's settings for the batch folder `folder` (created), on the
// rig's clock, without a login.
inline void UseBatchFolder(const std::string& folder) {
  std::filesystem::create_directories(folder);
  Setup::SettingsRecord& s = Setup::Settings;
  s.BatchCommKind = 2;
  s.BatchCommPolling = true;
  s.BatchCommAddresses = 0;
  Strings::AssignStd(s.BatchCommPath, folder);
  StimBase::State.RemoteActive = true;
  StimBase::State.LoginRequired = false;
  BatchComm::SetClock(&rigtest::RigClock);
}

// The peer with `settings` ready in its folder, and the link started.
inline void StartPeerAndLink(const ImagingPeer::Settings& settings, std::unique_ptr<ImagingPeer::Peer>& peer) {
  peer = std::make_unique<ImagingPeer::Peer>(settings);
  ASSERT_TRUE(peer->Prepare());
  TvnComm::ModuleInit();
  TvnComm::InitModules();
  ASSERT_TRUE(TvnComm::Startup());
}

// The peer gone and the link ended, off the rig's clock.
inline void EndPeerAndLink(std::unique_ptr<ImagingPeer::Peer>& peer) {
  peer.reset();
  TvnCommIO::Close();
  TvnComm::Close();
  TvnComm::InitModules();
  BatchComm::SetClock(nullptr);
  StimBase::State.RemoteActive = false;
}

}  // namespace imaginglink
