#pragma once
// The COM face of a command target (cmdtarget.h): the IDispatch that clients of another
// process or of this one hold.
//
// Its QueryInterface answers what the target answers (InternalQueryInterface), always with
// the same pointer, so that the object keeps one identity; every other interface is refused
// with E_NOINTERFACE. The dispatch part has no members: GetIDsOfNames answers
// DISP_E_UNKNOWNNAME (each identifier DISPID_UNKNOWN), Invoke DISP_E_MEMBERNOTFOUND,
// GetTypeInfoCount 0 and GetTypeInfo DISP_E_BADINDEX; a call whose reserved interface
// argument is not IID_NULL gets DISP_E_UNKNOWNINTERFACE, as the interface's contract says.
//
// Used on the thread of the target's apartment only (the main thread).

#include "framework/core/platformapi.h"

class CCmdTarget;

namespace zem {

// A new IDispatch for target with one reference, the caller's. It takes over one of the
// target's references and gives it back (InternalRelease) when its own last one goes.
IDispatch* NewCmdTargetDispatch(CCmdTarget* target);

}  // namespace zem
