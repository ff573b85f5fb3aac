// ToolkitBackend: the one interface behind which the headless and the SDL2
// backends sit. Only the toolkit's own modules use it.
#pragma once

#include <cstdint>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace ToolkitBackend {

struct Ops {
  const char* name = "";
  // TRUE: the tick clock is the toolkit's virtual clock (ToolkitEvents).
  bool virtualClock = true;
  // Real ticks since start (only when virtualClock is FALSE).
  uint32_t (*ticks)() = nullptr;
  // Moves host input into the event queue, waiting up to waitTicks for some.
  void (*pump)(uint32_t waitTicks) = nullptr;
  // Shows the composited screen.
  void (*present)(cairo_surface_t* screen) = nullptr;
  // Shows a cursor: a number of the toolkit's sets or -1 - system cursor.
  void (*setCursor)(int16_t cursor, bool visible) = nullptr;
  // The host clipboard text (UTF-8).
  bool (*getClipboard)(std::string& utf8) = nullptr;
  void (*setClipboard)(const std::string& utf8) = nullptr;
  void (*raise)() = nullptr;
  void (*shutdown)() = nullptr;
};

// The active backend's operations (the headless ones before Start).
const Ops& Active();
void SetActive(const Ops& ops);
// The headless operations.
const Ops& Headless();

void ModuleInit();

}  // namespace ToolkitBackend
