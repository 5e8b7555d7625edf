// The fatal DirectX report and the table of result texts. The report is the
// last thing the process does: the debugger output, the report file on drive
// C, then exit code 1.
#include "d3d_unit.h"
// Ends the process when a DirectX call has failed beyond recovery, leaving a readable account of
// the failure behind. FatalDirectXError takes the result code and the place it was raised, has
// DirectXErrorText turn the code into a sentence by searching a constant table, and sends the same
// finished string to each output in turn. Nothing here keeps state between calls. Both arguments
// of the macro below are equal because this unit has the same name in either driver, so only the
// folder differs: RENDER\dp\src\dx_err when RENDER_DRAWPRIMITIVE is defined, RENDER\d3d\src\dx_err
// otherwise.
#define RENDER_UNIT D3D_SHARED_UNIT("dx_err", "dx_err")
#define VELMOR_ROUTE_FOPEN  // "c:\dx_err.txt" goes through the drive map

#include "dx_err.h"

#include <cstdio>
#include <cstdlib>

#include "d3d.h"
#include "ddraw.h"
#include "render_assert.h"
#include "velmor_files.h"

namespace d3d {
namespace {

// One row of the lookup table. It stays a plain aggregate without constructors so that the whole
// table can be a compile-time constant: it needs no initialization at run time and can be searched
// even if a failure is reported very early or during shutdown.
struct ErrorText {
  // Matched as a whole HRESULT, severity and facility bits included, so a row must hold the
  // complete code and not just its low word. Codes should be unique in the table, since a second
  // row with the same code could not be reached.
  HRESULT code;
  // Points to a string literal, so nobody owns or frees it. It carries no newline at its end
  // because the report format adds one. Texts need not be unique: E_OUTOFMEMORY and
  // DDERR_OUTOFVIDEOMEMORY read the same, so a text does not always lead back to a single code.
  const char* text;
};

// 5 COM results, 95 DirectDraw results and 34 Direct3D results. The
// descriptive texts are kept as the report has always shown them, including
// their tabs and the missing full stops.
constexpr ErrorText kErrorTexts[] = {
    {E_NOTIMPL, "Action not supported."},
    {E_FAIL, "Generic failure."},
    {DDERR_NOTINITIALIZED, "The object was used before it was initialized."},
    {E_OUTOFMEMORY, "DirectDraw does not have enough memory to perform the operation."},
    {E_INVALIDARG, "One or more of the parameters passed to the callback function are incorrect."},

    {DDERR_ALREADYINITIALIZED, "This object is already initialized"},
    {DDERR_CANNOTATTACHSURFACE, "The surface cannot be attached to the surface asked for."},
    {DDERR_CANNOTDETACHSURFACE, "The surface cannot be detached from the surface asked for."},
    {DDERR_CURRENTLYNOTAVAIL, "The support asked for is not available at present."},
    {DDERR_EXCEPTION, "An exception occurred while the request was being carried out."},
    {DDERR_HEIGHTALIGN, "The height of the rectangle is not a multiple of the alignment the device needs."},
    {DDERR_INCOMPATIBLEPRIMARY, "The primary surface asked for does not match the existing primary surface."},
    {DDERR_INVALIDCAPS, "One or more of the capability bits given are not valid."},
    {DDERR_INVALIDCLIPLIST, "The clip list given is not supported."},
    {DDERR_INVALIDMODE, "The display mode asked for is not supported."},
    {DDERR_INVALIDOBJECT, "A pointer to an object that is not valid was received."},
    {DDERR_INVALIDPIXELFORMAT, "The pixel format given is not valid."},
    {DDERR_INVALIDRECT, "Rectangle provided was invalid."},
    {DDERR_LOCKEDSURFACES, "The operation cannot go on while one or more surfaces are locked."},
    {DDERR_NO3D, "No 3D hardware or emulation is present."},
    {DDERR_NOALPHAHW, "No alpha acceleration hardware is present or available."},
    {DDERR_NOCLIPLIST, "No clip list is available."},
    {DDERR_NOCOLORCONVHW, "No colour conversion hardware is present or available."},
    {DDERR_NOCOOPERATIVELEVELSET, "The call needs a cooperative level, and none has been set."},
    {DDERR_NOCOLORKEY, "The surface has no colour key."},
    {DDERR_NOCOLORKEYHW, "No hardware support for colour keys is present."},
    {DDERR_NODIRECTDRAWSUPPORT, "The display driver does not support DirectDraw."},
    {DDERR_NOEXCLUSIVEMODE, "The operation needs exclusive mode, which the application does not have."},
    {DDERR_NOFLIPHW, "Flipping visible surfaces is not supported."},
    {DDERR_NOGDI, "No GDI is present."},
    {DDERR_NOMIRRORHW, "No mirroring hardware is present or available."},
    {DDERR_NOTFOUND, "The item asked for was not found."},
    {DDERR_NOOVERLAYHW, "No overlay hardware is present or available."},
    {DDERR_NORASTEROPHW, "No hardware for the raster operation asked for is present or available."},
    {DDERR_NOROTATIONHW, "No rotation hardware is present or available."},
    {DDERR_NOSTRETCHHW, "No stretching hardware is present or available."},
    {DDERR_NOT4BITCOLOR, "The surface does not use a 4-bit colour palette, which the operation needs."},
    {DDERR_NOT4BITCOLORINDEX, "The surface is not 4-bit colour-indexed, which the operation needs."},
    {DDERR_NOT8BITCOLOR, "The display mode is not 8-bit colour, which the operation needs."},
    {DDERR_NOTEXTUREHW,
     "Operation could not be carried out because there is no texture mapping hardware present or available."},
    {DDERR_NOVSYNCHW, "No hardware support for vertical blank synchronisation is present."},
    {DDERR_NOZBUFFERHW, "No z-buffer hardware is present or available."},
    {DDERR_NOZOVERLAYHW, "Overlay surfaces cannot be z-ordered without hardware support."},
    {DDERR_OUTOFCAPS, "The hardware the operation needs has already been allocated."},
    {DDERR_OUTOFVIDEOMEMORY, "DirectDraw does not have enough memory to perform the operation."},
    {DDERR_OVERLAYCANTCLIP, "The hardware cannot clip overlays."},
    {DDERR_OVERLAYCOLORKEYONLYONEACTIVE, "Only one colour key can be active on an overlay at a time."},
    {DDERR_PALETTEBUSY, "The palette is locked by another thread."},
    {DDERR_COLORKEYNOTSET, "No source colour key has been set for the operation."},
    {DDERR_SURFACEALREADYATTACHED, "The surface is already attached to the one it was to be attached to."},
    {DDERR_SURFACEALREADYDEPENDENT, "The surface already depends on the one it was to be made dependent on."},
    {DDERR_SURFACEBUSY, "The surface is locked by another thread and cannot be reached."},
    {DDERR_CANTLOCKSURFACE, "The surface cannot be locked: access to it was refused."},
    {DDERR_SURFACEISOBSCURED, "Access to the surface is refused because it is hidden."},
    {DDERR_SURFACELOST,
     "Access to this surface is being refused because the surface is gone. The DIRECTDRAWSURFACE object "
     "representing this surface should have Restore called on it."},
    {DDERR_SURFACENOTATTACHED, "The surface asked for is not attached."},
    {DDERR_TOOBIGHEIGHT, "The height asked for is too large."},
    {DDERR_TOOBIGSIZE, "The size asked for is too large."},
    {DDERR_TOOBIGWIDTH, "The width asked for is too large."},
    {DDERR_UNSUPPORTEDFORMAT, "The FourCC format asked for is not supported."},
    {DDERR_UNSUPPORTEDMASK, "The pixel format bit mask asked for is not supported."},
    {DDERR_VERTICALBLANKINPROGRESS, "A vertical blank is in progress."},
    {DDERR_WASSTILLDRAWING, "The previous blit to or from the surface has not finished yet."},
    {DDERR_XALIGN, "The rectangle is not horizontally aligned as the hardware needs."},
    {DDERR_INVALIDDIRECTDRAWGUID, "The GUID given does not name a DirectDraw driver."},
    {DDERR_DIRECTDRAWALREADYCREATED, "A DirectDraw object for this driver already exists."},
    {DDERR_NODIRECTDRAWHW, "No DirectDraw hardware is present."},
    {DDERR_PRIMARYSURFACEALREADYEXISTS, "This process has already made a primary surface."},
    {DDERR_NOEMULATION, "Software emulation is not available."},
    {DDERR_REGIONTOOSMALL, "The region given to the clipper is too small."},
    {DDERR_CLIPPERISUSINGHWND, "A clip list cannot be set on a clipper that already follows a window."},
    {DDERR_NOCLIPPERATTACHED, "No clipper is attached to the surface."},
    {DDERR_NOHWND, "There is no window for the clipper or the cooperative level."},
    {DDERR_HWNDSUBCLASSED, "The window cannot be restored because it has been subclassed."},
    {DDERR_HWNDALREADYSET, "The window cannot change while surfaces or palettes exist."},
    {DDERR_NOPALETTEATTACHED, "No palette is attached to the surface."},
    {DDERR_NOPALETTEHW, "No hardware support for 16-colour or 256-colour palettes is present."},
    {DDERR_BLTFASTCANTCLIP, "A fast blit cannot clip: a clipper is attached to its source surface."},
    {DDERR_NOBLTHW, "No blitter hardware is present."},
    {DDERR_NODDROPSHW, "No hardware for DirectDraw raster operations is present."},
    {DDERR_OVERLAYNOTVISIBLE, "\treturned when GetOverlayPosition is called on a hidden overlay"},
    {DDERR_NOOVERLAYDEST, "\treturned when GetOverlayPosition is called on an overlay with no destination yet"},
    {DDERR_INVALIDPOSITION, "\treturned when an overlay is placed outside its destination"},
    {DDERR_NOTAOVERLAYSURFACE, "\treturned when an overlay call is made on a surface that is not an overlay"},
    {DDERR_EXCLUSIVEMODEALREADYSET, "Another application already has exclusive mode."},
    {DDERR_NOTFLIPPABLE, "The surface is not part of a flipping chain."},
    {DDERR_CANTDUPLICATE, "Primary, 3D and implicitly created surfaces cannot be duplicated."},
    {DDERR_NOTLOCKED, "The surface is not locked, so it cannot be unlocked."},
    {DDERR_CANTCREATEDC, "No device context could be made for the surface."},
    {DDERR_NODC, "No device context exists for the surface."},
    {DDERR_WRONGMODE, "The surface was made in another display mode and cannot be restored."},
    {DDERR_IMPLICITLYCREATED, "The surface was made implicitly and cannot be restored."},
    {DDERR_NOTPALETTIZED, "The surface does not use a palette."},
    {DDERR_UNSUPPORTEDMODE, "The display is in a mode that is not supported."},
    {DDERR_NOMIPMAPHW, "No mipmap texture hardware is present or available."},
    {DDERR_INVALIDSURFACETYPE, "The surface is of the wrong kind for this operation."},
    {DDERR_DCALREADYCREATED,
     "A DC has already been \treturned for this surface. Only one DC can be retrieved per surface."},
    {DDERR_CANTPAGELOCK, "The surface memory could not be page-locked."},
    {DDERR_CANTPAGEUNLOCK, "The surface memory could not be page-unlocked."},
    {DDERR_NOTPAGELOCKED, "The surface memory is not page-locked, so it cannot be unlocked."},

    {D3DERR_BADMAJORVERSION, "D3DERR_BADMAJORVERSION"},
    {D3DERR_BADMINORVERSION, "D3DERR_BADMINORVERSION"},
    {D3DERR_EXECUTE_CREATE_FAILED, "D3DERR_EXECUTE_CREATE_FAILED"},
    {D3DERR_EXECUTE_DESTROY_FAILED, "D3DERR_EXECUTE_DESTROY_FAILED"},
    {D3DERR_EXECUTE_LOCK_FAILED, "D3DERR_EXECUTE_LOCK_FAILED"},
    {D3DERR_EXECUTE_UNLOCK_FAILED, "D3DERR_EXECUTE_UNLOCK_FAILED"},
    {D3DERR_EXECUTE_LOCKED, "D3DERR_EXECUTE_LOCKED"},
    {D3DERR_EXECUTE_NOT_LOCKED, "D3DERR_EXECUTE_NOT_LOCKED"},
    {D3DERR_EXECUTE_FAILED, "D3DERR_EXECUTE_FAILED"},
    {D3DERR_EXECUTE_CLIPPED_FAILED, "D3DERR_EXECUTE_CLIPPED_FAILED"},
    {D3DERR_TEXTURE_NO_SUPPORT, "D3DERR_TEXTURE_NO_SUPPORT"},
    {D3DERR_TEXTURE_CREATE_FAILED, "D3DERR_TEXTURE_CREATE_FAILED"},
    {D3DERR_TEXTURE_DESTROY_FAILED, "D3DERR_TEXTURE_DESTROY_FAILED"},
    {D3DERR_TEXTURE_LOCK_FAILED, "D3DERR_TEXTURE_LOCK_FAILED"},
    {D3DERR_TEXTURE_UNLOCK_FAILED, "D3DERR_TEXTURE_UNLOCK_FAILED"},
    {D3DERR_TEXTURE_LOAD_FAILED, "D3DERR_TEXTURE_LOAD_FAILED"},
    {D3DERR_TEXTURE_SWAP_FAILED, "D3DERR_TEXTURE_SWAP_FAILED"},
    {D3DERR_TEXTURE_LOCKED, "D3DERR_TEXTURE_LOCKED"},
    {D3DERR_TEXTURE_NOT_LOCKED, "D3DERR_TEXTURE_NOT_LOCKED"},
    {D3DERR_TEXTURE_GETSURF_FAILED, "D3DERR_TEXTURE_GETSURF_FAILED"},
    {D3DERR_MATRIX_CREATE_FAILED, "D3DERR_MATRIX_CREATE_FAILED"},
    {D3DERR_MATRIX_DESTROY_FAILED, "D3DERR_MATRIX_DESTROY_FAILED"},
    {D3DERR_MATRIX_SETDATA_FAILED, "D3DERR_MATRIX_SETDATA_FAILED"},
    {D3DERR_MATRIX_GETDATA_FAILED, "D3DERR_MATRIX_GETDATA_FAILED"},
    {D3DERR_SETVIEWPORTDATA_FAILED, "D3DERR_SETVIEWPORTDATA_FAILED"},
    {D3DERR_MATERIAL_CREATE_FAILED, "D3DERR_MATERIAL_CREATE_FAILED"},
    {D3DERR_MATERIAL_DESTROY_FAILED, "D3DERR_MATERIAL_DESTROY_FAILED"},
    {D3DERR_MATERIAL_SETDATA_FAILED, "D3DERR_MATERIAL_SETDATA_FAILED"},
    {D3DERR_MATERIAL_GETDATA_FAILED, "D3DERR_MATERIAL_GETDATA_FAILED"},
    {D3DERR_LIGHT_SET_FAILED, "D3DERR_LIGHT_SET_FAILED"},
    {D3DERR_SCENE_IN_SCENE, "D3DERR_SCENE_IN_SCENE"},
    {D3DERR_SCENE_NOT_IN_SCENE, "D3DERR_SCENE_NOT_IN_SCENE"},
    {D3DERR_SCENE_BEGIN_FAILED, "D3DERR_SCENE_BEGIN_FAILED"},
    {D3DERR_SCENE_END_FAILED, "D3DERR_SCENE_END_FAILED"},
};
// Stops the build when a row is lost or added by accident: 5 + 95 + 34 = 134. Whoever changes the
// table on purpose must change this number and the counts given above the table. It checks the
// number of rows only, not that their codes differ.
static_assert(sizeof kErrorTexts / sizeof kErrorTexts[0] == 134, "the table has 134 rows");

}  // namespace

// Finds the text by a linear search, which is cheap enough for a table read once on the way out.
// The result is never null and stays valid for the life of the process, so it can go straight into
// a %s. Several DirectDraw names are aliases of COM codes and need no row of their own:
// DDERR_GENERIC is E_FAIL, so it finds the second row and gives "Generic failure."
const char* DirectXErrorText(HRESULT hr) {
  // The first match wins. The order of the rows has no other meaning, so they can be grouped by
  // origin and need not be sorted by value.
  for (const ErrorText& row : kErrorTexts)
    if (row.code == hr) return row.text;
  // Reached by a code without a row, which includes success codes such as S_OK. The report itself
  // does not print the number, so an unlisted code can be traced only by its file and line.
  return "Direct X Error.";
}

// Does not test hr: the caller decides that the result is fatal, and even a success code would end
// the process here. The function does not return, so cleanup written after a call to it does not
// run. The file argument must be a valid terminated string, as it is printed with %s.
void FatalDirectXError(HRESULT hr, const char* file, int line) {
  // A fixed buffer on the stack, so that reporting a failure such as E_OUTOFMEMORY needs no heap
  // memory for the text.
  char report[1024];
  std::snprintf(report, sizeof report, "Fatal Direct X Error!\nFile '%s', line %d\n%s\n", file, line,
                DirectXErrorText(hr));
  // Comes before any file work, so the text has reached the debugger even if the file cannot be
  // opened or the assertion below stops the program.
  OutputDebugStringA(report);
  // Mode "w" empties an existing file, so it holds the latest report only and does not grow into a
  // log.
  FILE* fp = fopen("c:\\dx_err.txt", "w");
  RENDER_ASSERT(fp != NULL);
  // Still needed after the assertion, which stops only the checked build. Elsewhere a file that
  // cannot be opened is skipped and the process goes on to exit with the same code.
  if (fp != nullptr) {
    // The report is passed as an argument, not as the format, so a percent sign in a file name is
    // written as it stands.
    std::fprintf(fp, "%s", report);
    // Closing writes out the buffered text, so the file is complete before any exit handlers run.
    std::fclose(fp);
  }
  // Runs the exit handlers and the destructors of static objects, but does not unwind the stack:
  // local objects in the callers are not destroyed, and the interfaces they hold are not released
  // by them.
  std::exit(1);
}

}  // namespace d3d
