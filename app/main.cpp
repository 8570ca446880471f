// Kelvane: test and control tool for a flat-field light panel on a serial port.
#include "app/application.h"
#include "platform/locale.h"

// The arguments go unused (App hands Qt only the program's name), but Qt's Windows entry point
// calls main through qMain(int, char**), so this signature is the one it links against.
int main(int, char**) {
    platform::UseUtf8CharacterSet();
    App application;
    return app::Run(application);
}
