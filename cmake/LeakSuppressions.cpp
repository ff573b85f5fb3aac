// Leak-checker suppressions compiled into sanitizer builds: allocations that
// host libraries keep for the life of the process by design (fontconfig's
// configuration cache, and the D-Bus connection state that SDL opens at
// start-up), which would otherwise fail every test that draws text or opens a
// display.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n";
}
