// A small file system of its own for a test folder: a tmpfs of a chosen
// size mounted on a folder the test makes, so that a disk fills up at a
// point the test can reach, or turns read-only (a folder that cannot be
// written, whoever the test runs as). It is unmounted when the object goes,
// on every way out of the test. Mounting needs the right to mount (root, as the CI
// runs); where it is refused, Mount says why and the test skips.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace smalldisk {

class SmallDisk {
 public:
  SmallDisk() = default;
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk() { Unmount(); }

  // Mounts a tmpfs of `size` (a mount option value: "64k", "1m") on
  // `folder`, made when missing; FALSE with the reason in `why`.
  bool Mount(const std::string& folder, const std::string& size, std::string& why) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      why = "cannot make " + folder + ": " + ec.message();
      return false;
    }
    const std::string options = "size=" + size + ",mode=0755";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) != 0) {
      why = "no tmpfs can be mounted on " + folder + " (" + std::strerror(errno) + ")";
      return false;
    }
    folder_ = folder;
    return true;
  }

  // Makes the mounted folder read-only (or writable again). Refused while a
  // file on it is open for writing.
  bool SetReadOnly(bool readOnly, std::string& why) {
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | MS_NOEXEC | (readOnly ? MS_RDONLY : 0);
    if (folder_.empty() || ::mount("tmpfs", folder_.c_str(), "tmpfs", flags, nullptr) != 0) {
      why = "cannot remount " + folder_ + " (" + std::strerror(errno) + ")";
      return false;
    }
    return true;
  }

  // Fills the mounted disk to its last bytes with a file that grows until
  // the disk refuses it; removing the file (its path is returned) gives the
  // room back.
  std::string Fill() const {
    const std::string path = folder_ + "/filler";
    std::ofstream filler(path, std::ios::binary);
    const std::vector<char> block(512, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
    return path;
  }

  // The fault of a case, one of the two kinds: `full`, the disk filled to
  // its last bytes (the filler's path in Filler()); else the folder made
  // read-only. Mend gives the room back, or makes the folder writable again.
  // FALSE with the reason in `why`.
  bool Break(bool full, std::string& why) {
    full_ = full;
    if (!full) return SetReadOnly(true, why);
    filler_ = Fill();
    return true;
  }
  bool Mend(std::string& why) {
    if (!full_) return SetReadOnly(false, why);
    std::error_code ec;
    std::filesystem::remove(filler_, ec);
    filler_.clear();
    return true;
  }
  const std::string& Filler() const { return filler_; }
  const std::string& Folder() const { return folder_; }

  // Lazily: a file the program under test still holds open does not keep
  // the mount.
  void Unmount() {
    if (folder_.empty()) return;
    ::umount2(folder_.c_str(), MNT_DETACH);
    folder_.clear();
  }

 private:
  std::string folder_;
  std::string filler_;
  bool full_ = false;
};

// The two kinds of fault of a writer, each on a fresh disk of `size`
// mounted on `base` + "full" or "locked": `body(disk, full)` sets its case
// up, breaks the disk (Break) when the case is ready, and checks. Empty, or
// why no disk could be mounted (the test then skips).
template <typename Body>
std::string EachFault(const std::string& base, const std::string& size, Body body) {
  for (const bool full : {true, false}) {
    SCOPED_TRACE(full ? "full disk" : "folder that cannot be written");
    SmallDisk disk;
    std::string why;
    if (!disk.Mount(base + (full ? "full" : "locked"), size, why)) return why + ": the disk faults are not made";
    body(disk, full);
  }
  return std::string();
}

}  // namespace smalldisk
