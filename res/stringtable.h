#pragma once
// The program's string table.

#include <utility>
#include <vector>

#include "framework/types.h"

const std::vector<std::pair<UINT, const char*>>& ZemServerStrings();
