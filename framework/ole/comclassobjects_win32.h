#pragma once
// The class objects that COleObjectFactory::RegisterAll registered with COM
// (oleobjectfactory.h): each factory's IClassFactory, registered for local-server clients,
// for a single use when the factory is multi-instance (COM then starts another program
// instance for the next client), else for many.

namespace zem {

// Takes every class object registered by RegisterAll back from COM. Run before the
// apartment goes (AfxOleInit arranges it at exit); a second call does nothing.
void RevokeClassObjects();

}  // namespace zem
