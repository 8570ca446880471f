// The character set the programs run with.
#pragma once

namespace platform {

// Gives the program a UTF-8 character type (C.UTF-8) where the environment names none (the C
// and POSIX locales, or no locale at all), keeping every other category it names. Qt expects
// UTF-8: given another character set it switches by itself, with a note on the standard error
// ahead of the program's own output. Call before the application object is made, which reads
// the locale from the environment.
void UseUtf8CharacterSet();

} // namespace platform
