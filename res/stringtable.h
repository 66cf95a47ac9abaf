#pragma once
// The program's string table.

#include <utility>
#include <vector>

#include "framework/core/types.h"

const std::vector<std::pair<UINT, const char*>>& ZemServerStrings();
