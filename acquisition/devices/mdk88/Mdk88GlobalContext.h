// Mdk88GlobalContext: what every unit of the driver shares: the logging
// switch and the transaction log. Logging is on only while the switch is set
// and the log file is open.
#pragma once

#include <atomic>

#include "acquisition/devices/mdk88/Mdk88DataLogger.h"

class Mdk88GlobalContext {
 public:
  // Sets logging on only while the log file is open.
  void EnableLogging() { logging_.store(logger_.IsOpen()); }
  void DisableLogging() { logging_.store(false); }
  bool IsLogging() const { return logging_.load(); }
  Mdk88DataLogger* GetDataLogger() { return &logger_; }

 private:
  std::atomic<bool> logging_{false};
  Mdk88DataLogger logger_;
};
