// Leak-checker suppressions compiled into sanitizer builds: allocations that
// host libraries keep for the life of the process by design (fontconfig's
// configuration cache), which would otherwise fail every test that draws text.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
