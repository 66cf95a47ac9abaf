#include "app/usagetext.h"

const char kUsageIntro[] =
    "Usage: zemserver [--port N] [SWITCH]... [FILE]\n"
    "\n"
    "Opens the \"Server\" window and starts a TCP server on the stored port (%d to %d,\n"
    "%s until one is saved). Every connection is read and dropped. A plain start writes\n"
    "the automation registration (the COM class and its type library, in the registry)\n"
    "first.\n"
    "\n"
    "Switches begin with / or - and are compared without regard to case:\n"
    "  Regserver, Register       write the registration and end\n"
    "  Unregserver, Unregister   remove the registration and end\n"
    "  Embedding, Automation     run for an automation client (COM starts it so)\n";

// Begins with an empty line because the shared switch text before it ends in a single newline.
const char kUsageOutro[] =
    "\n"
    "Messages go to standard output and standard error when they are open, else to the\n"
    "console of the program that started this one, else into a message box.\n"
    "\n"
    "Port: the string value PORT_ID of the registry key HKEY_CLASSES_ROOT\\ZEMSERVER.\n";

const char kRegistrationPlaces[] = "the registry";
