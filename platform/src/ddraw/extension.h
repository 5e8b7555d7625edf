// Other parts of the platform (Direct3D) attach their interfaces to the
// DirectDraw object and its surfaces: QueryInterface with an identifier
// registered here asks the factory, which returns an interface holding its
// own reference (or an error).
#pragma once

#include "ddraw.h"

namespace velmor::ddraw {

using InterfaceFactory = HRESULT (*)(IUnknown* object, LPVOID* out);

void RegisterDirectDrawInterface(REFIID iid, InterfaceFactory factory);
void RegisterSurfaceInterface(REFIID iid, InterfaceFactory factory);

// Asks the factories registered for the kind; E_NOINTERFACE when none has it.
HRESULT QueryExtension(bool surface, IUnknown* object, REFIID iid, LPVOID* out);

}  // namespace velmor::ddraw
