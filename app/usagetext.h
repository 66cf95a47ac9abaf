#pragma once
// The text that --help prints: the platform's introduction, the switches that every
// platform shares, and the platform's closing part. Each platform has its own parts: where
// the port is kept, how a client starts the program and what happens without a display
// differ.

extern const char kUsageIntro[];
extern const char kUsageOutro[];
