// Macro files read by name: bit 0 of the first input byte converts the file
// into the present names (keeping indents with bit 1), else its header is
// checked as every macro loader does (with the version question answered
// by bit 2) and the lines behind it are converted when the header asks for
// it. The rest of the input is the file; the fuzz dialog is open so that
// the lines can name its items.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/IOBytes.h"
#include "fuzz/FuzzDialogs.h"
#include "fuzz/FuzzSupport.h"
#include "ui/dialogs/MacrosTools.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  FuzzDialogs::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Input in{data, size};
  const uint8_t mode = in.Byte();
  FuzzDialogs::Start();
  FuzzSupport::Forget();
  if (!FuzzSupport::WriteFile("in.mac", in.data, in.size)) return 0;
  const std::string path = FuzzSupport::Folder() + "/in.mac";
  if ((mode & 1) != 0) {
    MacrosTools::TransformFile(Strings::CStr::Of(path), ".mac", (mode & 2) != 0);
    return 0;
  }
  Alert::QueueAnswers({(mode & 4) != 0 ? 1 : 2});
  IOBase::ByteFile file;
  char header[256] = {};
  bool convert = false;
  if (!MacrosTools::LoadMacroHeader(Strings::CStr::Of(path), MacrosTools::MacrosVersion, false, true, header, convert,
                                    file)) {
    return 0;
  }
  for (int32_t n = 0; n < 4096; ++n) {
    char line[256] = {};
    int32_t count = 255;
    if (!IOBytes::ReadLine(file, count, line)) break;
    line[count >= 0 && count <= 255 ? count : 0] = 0;
    // a line that cannot be converted stays as it is: both answers are fine here
    if (convert) (void)MacrosTools::ReplaceIDAndName(line, false);
  }
  (void)IOBytes::Close(file);  // only read: a failed close loses nothing
  Alert::QueueAnswers({});
  return 0;
}
