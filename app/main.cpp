// Kelvane: test and control tool for a flat-field light panel on a serial port.
#include "app/application.h"

int main() {
    App application;
    return app::Run(application);
}
