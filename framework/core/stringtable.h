#pragma once
// The program's string table: resource ids mapped to fixed texts. The resources register
// their table once at start-up; the framework looks texts up by id (AfxMessageBox(UINT)).

#include <utility>
#include <vector>

#include "framework/core/cstring.h"

// Adds entries to the table; a later entry with the same id replaces the earlier one.
void AfxRegisterStrings(const std::vector<std::pair<UINT, const char*>>& entries);

// The text of nID, or false (and strOut unchanged) when the table has none.
bool AfxLoadString(UINT nID, CString& strOut);
