/*
 * Holds the program's clipboard, one text and one picture, and mirrors the text to the host.
 * Storing text writes it to the host at once; asking for text first reads the host back through
 * SyncFromHost, which may replace the stored text and drop the picture. Pictures are not passed to
 * the host. A backend without clipboard functions is served from gHost.
 */
#include "platform/toolkit/ToolkitClipboard.h"

#include "platform/MacRoman.h"
#include "platform/toolkit/ToolkitBackend.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace ToolkitClipboard {

using namespace ToolkitTypes;

namespace {

bool gHasText = false;
std::string gText;  // Mac Roman, CR line ends
bool gHasPict = false;
std::vector<uint8_t> gPict;
std::string gHost;  // headless host clipboard (UTF-8, LF)
// Tells an empty host text from no text at all.
bool gHostSet = false;

[[nodiscard]] bool ReadHost(std::string& utf8) {
  const auto& ops = ToolkitBackend::Active();
  if (ops.getClipboard) return ops.getClipboard(utf8);
  utf8 = gHost;
  return gHostSet;
}

void WriteHost(const std::string& utf8) {
  const auto& ops = ToolkitBackend::Active();
  if (ops.setClipboard) ops.setClipboard(utf8);
  gHost = utf8;
  gHostSet = true;
}

// The host may have changed its text (another application copied): its text
// wins when it differs from what we put there.
void SyncFromHost() {
  std::string host;
  if (!ReadHost(host)) return;
  // Compares in the host's form, the one PutScrapFlavor wrote, so our own text read back changes
  // nothing and a picture stored beside it survives.
  if (gHasText && ToHost(gText) == host) return;
  // Without this, an empty host clipboard would count as new text and wipe a picture stored alone.
  if (host.empty() && !gHasText) return;
  gText = FromHost(host);
  gHasText = true;
  gHasPict = false;
  gPict.clear();
}

}  // namespace

std::string ToHost(const std::string& macRoman) {
  std::string lf = macRoman;
  std::replace(lf.begin(), lf.end(), '\r', '\n');
  return MacRoman::ToUtf8(lf);
}

std::string FromHost(const std::string& utf8) {
  std::string mr = MacRoman::FromUtf8(utf8);
  std::string out;
  out.reserve(mr.size());
  for (size_t i = 0; i < mr.size(); ++i) {
    if (mr[i] == '\r' && i + 1 < mr.size() && mr[i + 1] == '\n') continue;  // CR LF: one CR (from the LF)
    out.push_back(mr[i] == '\n' ? '\r' : mr[i]);
  }
  return out;
}

Status ClearCurrentScrap() {
  gHasText = false;
  gText.clear();
  gHasPict = false;
  gPict.clear();
  WriteHost("");
  // Must come after WriteHost, which sets the flag; otherwise the cleared clipboard would still
  // hold an empty text.
  gHostSet = false;
  return noErr;
}

Status PutScrapFlavor(uint32_t flavor, const void* data, int32_t size) {
  if (size < 0 || (size > 0 && !data)) return paramErr;
  const uint8_t* b = static_cast<const uint8_t*>(data);
  if (flavor == kTextFlavor) {
    // The picture is left alone here, so both flavors can be stored after one clear.
    gText.assign(reinterpret_cast<const char*>(b), static_cast<size_t>(size));
    gHasText = true;
    WriteHost(ToHost(gText));
    return noErr;
  }
  if (flavor == kPictFlavor) {
    gPict.assign(b, b + size);
    gHasPict = true;
    return noErr;
  }
  return paramErr;
}

Status GetScrapFlavorSize(uint32_t flavor, int32_t& size) {
  size = 0;
  if (flavor == kTextFlavor) {
    SyncFromHost();
    if (!gHasText) return noTypeErr;
    size = static_cast<int32_t>(gText.size());
    return noErr;
  }
  if (flavor == kPictFlavor) {
    if (!gHasPict) return noTypeErr;
    size = static_cast<int32_t>(gPict.size());
    return noErr;
  }
  return noTypeErr;
}

Status GetScrapFlavorData(uint32_t flavor, int32_t& size, void* data) {
  int32_t have = 0;
  // For text this also syncs with the host, so the size and the bytes copied below belong to the
  // same text.
  Status st = GetScrapFlavorSize(flavor, have);
  if (st != noErr) {
    size = 0;
    return st;
  }
  // On entry size is the room in the buffer, on return the bytes delivered: room for 10 with 25
  // stored gives 10. A negative size counts as 0.
  int32_t n = std::max<int32_t>(0, std::min(size, have));
  if (n > 0 && data)
    std::memcpy(data, flavor == kTextFlavor ? static_cast<const void*>(gText.data()) : gPict.data(), static_cast<size_t>(n));
  size = n;
  return noErr;
}

Status PutText(const std::string& macRoman) {
  (void)ClearCurrentScrap();  // clearing cannot fail: it always answers noErr
  return PutScrapFlavor(kTextFlavor, macRoman.data(), static_cast<int32_t>(macRoman.size()));
}

bool GetText(std::string& macRoman) {
  int32_t size = 0;
  if (GetScrapFlavorSize(kTextFlavor, size) != noErr) return false;
  macRoman = gText;
  return true;
}

std::string HostText() {
  std::string s;
  (void)ReadHost(s);  // no host text leaves the empty text, which is the answer then
  return s;
}

// Does not touch gText; the next request for text notices the difference and takes it over.
void SetHostText(const std::string& utf8) { WriteHost(utf8); }

void ModuleInit() {
  static std::once_flag once;
  std::call_once(once, [] { MacRoman::ModuleInit(); });
}

}  // namespace ToolkitClipboard
