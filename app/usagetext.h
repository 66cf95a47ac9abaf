#pragma once
// The texts that differ between platforms. What --help prints: the platform's
// introduction, the switches that every platform shares, and the platform's closing part.
// Each platform has its own parts: where the port is kept, how a client starts the program
// and what happens without a display differ. The introduction is a printf format: the port
// rule (server/portsetting.h) fills in the lowest and highest port Save accepts (%d, %d)
// and the default (%s).

extern const char kUsageIntro[];
extern const char kUsageOutro[];

// Where the automation registration is kept, as the lines that report a failed
// registration or unregistration name it.
extern const char kRegistrationPlaces[];
