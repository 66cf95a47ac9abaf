#pragma once
// The server's one setting, the port it listens on: a string value of the store, read with
// a default and written as "%d" text. The listener reads it at every start; the window
// shows and saves it.

inline constexpr const char* kPortSettingKey = "ZEMSERVER";
inline constexpr const char* kPortSettingValue = "PORT_ID";
inline constexpr const char* kDefaultPort = "9000";
