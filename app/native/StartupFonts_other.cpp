// Windows and macOS: the system lists its typefaces without opening every font file, so
// nothing is built ahead.
#include "../StartupFonts.h"

#if ! JUCE_LINUX

StartupFonts::StartupFonts() = default;
StartupFonts::~StartupFonts() = default;
void StartupFonts::wait() {}

#endif
