#pragma once
// The server's one setting, the port it listens on, and the rules about it, kept here
// alone. The build reads the range and the default from the lines below for the help text,
// the manual page, the metadata and the package's description (keep each a plain number
// written out), and the usage text prints them, so a change here reaches all of them.
//
// The setting is a string value of the store, read with a default and written as "%d"
// text. The listener reads it at every start; the window shows and saves it.

class CGeneralUtility;

inline constexpr const char* kPortSettingKey = "ZEMSERVER";
inline constexpr const char* kPortSettingValue = "PORT_ID";
inline constexpr const char* kDefaultPort = "9000";

// What the window's Save accepts; the listener takes any stored number that is a port.
inline constexpr int kLowestSavedPort = 1000;
inline constexpr int kHighestSavedPort = 15000;

// Whether a stored number is a TCP port the listener may bind. A number outside is
// refused, never narrowed to its low 16 bits.
constexpr bool IsListenablePort(int nPort) {
    return nPort >= 0 && nPort <= 65535;
}

// The stored port by the C atoi rule (text that is no number reads as 0), the default
// when nothing is stored or the store cannot be read; the port of this run instead while
// one is set (below). Shows nothing. Callable from any thread.
int ReadPortSetting(CGeneralUtility& utility);

// Stores nPort as "%d" text; false when the store refused, after the utility showed why.
// A value stored ends the port of this run: from then on the stored port is read.
bool StorePortSetting(CGeneralUtility& utility, int nPort);

// The port the command line names for this run (a listenable port), which every read of
// the setting answers until a value is stored; nothing is stored. Called at start-up,
// before the window opens.
void SetPortOfThisRun(int nPort);
