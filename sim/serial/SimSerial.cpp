/*
 * Plays a serial port with a pseudo-terminal: Scan offers the slave's path, while Send and
 * Received work the master end. StartDevice runs Serve on a thread that answers command lines from
 * a table until StopDevice joins it. That thread and Received read the same descriptor, so bytes
 * one of them takes never reach the other.
 */
#include "sim/serial/SimSerial.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/HostSerial.h"

namespace SimSerial {

namespace {

int Master = -1;
std::string Slave;

std::thread device;
std::atomic<bool> deviceRunning{false};
std::mutex logMutex;
std::string log;

void Serve(int master, std::map<std::string, std::string> replies, double delay) {
  std::string line;
  while (deviceRunning) {
    pollfd p = {master, POLLIN, 0};
    // The 20 ms limit lets the loop look at deviceRunning again on a silent line, so StopDevice is
    // not held up waiting for input.
    if (poll(&p, 1, 20) <= 0 || (p.revents & POLLIN) == 0) continue;
    char buffer[256];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != 13) {
        line += buffer[i];
        continue;
      }
      {
        // Logged before the lookup, so unknown commands show up too; the lock ends before the
        // reply delay, so DeviceLog need not wait for it.
        std::lock_guard<std::mutex> lock(logMutex);
        log += line + "\n";
      }
      const auto found = replies.find(line);
      line.clear();
      if (found == replies.end() || found->second.empty()) continue;
      std::this_thread::sleep_for(std::chrono::duration<double>(delay));
      const std::string& reply = found->second;
      if (write(master, reply.data(), reply.size()) < 0) return;
    }
  }
}

int32_t Scan(HostSerial::Port* ports, int32_t capacity) {
  if (Master < 0 || capacity < 1) return 0;
  std::snprintf(ports[0].name, sizeof ports[0].name, "SimSerial0");
  std::snprintf(ports[0].callout, sizeof ports[0].callout, "%s", Slave.c_str());
  std::snprintf(ports[0].dialin, sizeof ports[0].dialin, "%s", Slave.c_str());
  return 1;
}

}  // namespace

bool Open() {
  Close();
  Master = posix_openpt(O_RDWR | O_NOCTTY);
  if (Master < 0) return false;
  if (grantpt(Master) != 0 || unlockpt(Master) != 0 || ptsname(Master) == nullptr) {
    Close();
    return false;
  }
  Slave = ptsname(Master);
  return true;
}

void Close() {
  // The thread must end first, since it still polls this descriptor.
  StopDevice();
  if (Master >= 0) close(Master);
  Master = -1;
  Slave.clear();
}

const std::string& SlavePath() { return Slave; }

bool Send(const std::string& bytes) {
  return Master >= 0 && write(Master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

std::string Received(double waitSeconds) {
  std::string out;
  if (Master < 0) return out;
  pollfd p = {Master, POLLIN, 0};
  // The caller's wait covers the first bytes only: 0.5 gives 500 ms, after which 20 ms of silence
  // ends the reading.
  int timeout = static_cast<int>(waitSeconds * 1000);
  while (poll(&p, 1, timeout) > 0 && (p.revents & POLLIN)) {
    char buffer[256];
    const ssize_t n = read(Master, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
    timeout = 20;  // gather what follows at once
  }
  return out;
}

bool LineSettings(termios& settings) { return Master >= 0 && tcgetattr(Master, &settings) == 0; }

void StartDevice(const std::map<std::string, std::string>& replies, double delaySeconds) {
  StopDevice();
  if (Master < 0) return;
  {
    std::lock_guard<std::mutex> lock(logMutex);
    log.clear();
  }
  // Set before the thread starts, or Serve could find it false and return at once. The thread gets
  // its own copy of the table.
  deviceRunning = true;
  device = std::thread(Serve, Master, replies, delaySeconds);
}

void StopDevice() {
  deviceRunning = false;
  if (device.joinable()) device.join();
}

std::string DeviceLog() {
  std::lock_guard<std::mutex> lock(logMutex);
  return log;
}

void Install() { HostSerial::Install(&Scan); }
void Remove() { HostSerial::Install(nullptr); }

}  // namespace SimSerial
