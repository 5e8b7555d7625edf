// The Win32 programming model as this platform offers it.
#pragma once

#include "windef.h"
#include "winerror.h"
#include "winbase.h"
#include "mmsystem.h"
#include "winuser.h"
#include "wingdi.h"
