#pragma once
// The text that --help prints. Each platform has its own: where the port is kept, how a
// client starts the program and what happens without a display differ.

extern const char kUsageText[];
