// Program definition of the amplifier-only edition (placeholder entry point
// until the start-up chain exists).
int main() { return 0; }
