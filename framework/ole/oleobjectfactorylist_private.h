#pragma once
// The program's list of class factories (oleobjectfactory.h), which each platform's
// RegisterAll walks.

#include <vector>

class COleObjectFactory;

namespace zem {

// Built on first use, so that factories built during static initialisation find it
// whatever the order of initialisation.
std::vector<COleObjectFactory*>& ObjectFactories();

}  // namespace zem
