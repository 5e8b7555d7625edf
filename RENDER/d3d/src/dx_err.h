// The fatal DirectX report shared by both Direct3D drivers: most failing
// DirectDraw and Direct3D calls end the process after one report naming the
// source position of the call and describing its result.
#pragma once

#include "windows.h"

namespace d3d {

// Writes "Fatal Direct X Error!\nFile '<file>', line <line>\n<text>\n" to the
// debugger output and to "c:\dx_err.txt" (replacing an earlier report), then
// ends the process with exit code 1 through the normal runtime exit.
[[noreturn]] void FatalDirectXError(HRESULT hr, const char* file, int line);

// The text of a DirectDraw, Direct3D or COM result; "Direct X Error." for a
// value the table does not know. Never null.
const char* DirectXErrorText(HRESULT hr);

}  // namespace d3d

// Reports a failing call at the line of the caller, in the unit RENDER_UNIT names.
#define DX_FATAL(hr) ::d3d::FatalDirectXError((hr), RENDER_UNIT, __LINE__)
