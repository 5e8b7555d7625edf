// Every record that crosses a boundary between the shell, the modules and the
// drivers. Each header asserts its own sizes and offsets: the 32-bit contract
// under __i386__, and the address-free records on every build. This unit is
// compiled natively and for a 32-bit target by the layout test; one include
// line per record header.
#if defined(VELMOR_LAYOUT_32) && !defined(__i386__)
#error "the 32-bit layout check must be compiled for a 32-bit target"
#endif

#include "core/module_context.h"
#include "core/parameter_structures.h"
#include "mm_timer.h"
#include "net/net_service_table.h"
#include "net/packet.h"
#include "display_manager.h"
#include "class_registry.h"
#include "window_object.h"
#include "bitmap_controls.h"
#include "rdv.h"
#include "mmsystem.h"
#include "dplay.h"
#include "ddraw.h"
#include "d3d.h"
#include "dsound.h"
