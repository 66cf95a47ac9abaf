#include "app/usagetext.h"

const char kUsageIntro[] =
    "Usage: zemserver [--port N] [SWITCH]... [FILE]\n"
    "\n"
    "Opens the \"Server\" window and starts a TCP server on the stored port (%d to %d,\n"
    "%s until one is saved). Every connection is read and dropped. A plain start writes\n"
    "the automation registration (settings store and D-Bus activation file) first.\n"
    "\n"
    "Switches begin with / or - and are compared without regard to case:\n"
    "  Regserver, Register       write the registration and end\n"
    "  Unregserver, Unregister   remove the registration and end\n"
    "  Embedding, Automation     run for an automation client (D-Bus starts it so)\n";

const char kUsageOutro[] =
    "\n"
    "Without DISPLAY or WAYLAND_DISPLAY the window stays hidden and messages go to\n"
    "standard error, with a line when the server starts and stops listening; SIGINT,\n"
    "SIGTERM or SIGHUP closes the window and stops the server.\n"
    "ZEMSERVER_LOG=connections adds a line on standard error as each connection ends.\n"
    "\n"
    "Settings store: $ZEMSERVER_REGISTRY, else ~/.config/zemserver/registry.db\n"
    "See zemserver(1).\n";

// Completes a log line that ends in "written to " or "removed from ".
const char kRegistrationPlaces[] = "the settings store and the data folder";
