// DirectSound (DirectX 5) as this platform offers it: the sound device
// object and its sound buffers, mixed in software into the backend's audio
// device. Only what the system and its modules use is declared.
#pragma once

#include "mmsystem.h"
#include "unknwn.h"
#include "velmor_api.h"

struct IDirectSound;
struct IDirectSoundBuffer;
typedef IDirectSound* LPDIRECTSOUND;
typedef IDirectSoundBuffer* LPDIRECTSOUNDBUFFER;
typedef LPDIRECTSOUNDBUFFER* LPLPDIRECTSOUNDBUFFER;

// Results ---------------------------------------------------------------------------
#define _FACDS 0x878
#define MAKE_DSHRESULT(code) MAKE_HRESULT(1, _FACDS, code)
#define DS_OK S_OK
#define DSERR_ALLOCATED MAKE_DSHRESULT(10)
#define DSERR_CONTROLUNAVAIL MAKE_DSHRESULT(30)
#define DSERR_INVALIDPARAM E_INVALIDARG
#define DSERR_INVALIDCALL MAKE_DSHRESULT(50)
#define DSERR_GENERIC E_FAIL
#define DSERR_PRIOLEVELNEEDED MAKE_DSHRESULT(70)
#define DSERR_OUTOFMEMORY E_OUTOFMEMORY
#define DSERR_BADFORMAT MAKE_DSHRESULT(100)
#define DSERR_UNSUPPORTED E_NOTIMPL
#define DSERR_NODRIVER MAKE_DSHRESULT(120)
#define DSERR_ALREADYINITIALIZED MAKE_DSHRESULT(130)
#define DSERR_NOAGGREGATION ((HRESULT)0x80040110L)
#define DSERR_BUFFERLOST MAKE_DSHRESULT(150)
#define DSERR_OTHERAPPHASPRIO MAKE_DSHRESULT(160)
#define DSERR_UNINITIALIZED MAKE_DSHRESULT(170)
#define DSERR_NOINTERFACE E_NOINTERFACE

// Cooperative levels ------------------------------------------------------------------
#define DSSCL_NORMAL 0x00000001
#define DSSCL_PRIORITY 0x00000002
#define DSSCL_EXCLUSIVE 0x00000003
#define DSSCL_WRITEPRIMARY 0x00000004

// Buffer capabilities -------------------------------------------------------------------
#define DSBCAPS_PRIMARYBUFFER 0x00000001
#define DSBCAPS_STATIC 0x00000002
#define DSBCAPS_LOCHARDWARE 0x00000004
#define DSBCAPS_LOCSOFTWARE 0x00000008
#define DSBCAPS_CTRL3D 0x00000010
#define DSBCAPS_CTRLFREQUENCY 0x00000020
#define DSBCAPS_CTRLPAN 0x00000040
#define DSBCAPS_CTRLVOLUME 0x00000080
#define DSBCAPS_CTRLPOSITIONNOTIFY 0x00000100
#define DSBCAPS_CTRLDEFAULT 0x000000E0
#define DSBCAPS_CTRLALL 0x000001F0
#define DSBCAPS_STICKYFOCUS 0x00004000
#define DSBCAPS_GLOBALFOCUS 0x00008000

#define DSBPLAY_LOOPING 0x00000001

#define DSBSTATUS_PLAYING 0x00000001
#define DSBSTATUS_BUFFERLOST 0x00000002
#define DSBSTATUS_LOOPING 0x00000004

#define DSBLOCK_FROMWRITECURSOR 0x00000001
#define DSBLOCK_ENTIREBUFFER 0x00000002

// Volume is an attenuation in hundredths of a decibel: 0 is the buffer as
// recorded, -10000 silence. Pan attenuates one side the same way: -10000 is
// the left channel only, 10000 the right channel only.
#define DSBVOLUME_MIN (-10000)
#define DSBVOLUME_MAX 0
#define DSBPAN_LEFT (-10000)
#define DSBPAN_CENTER 0
#define DSBPAN_RIGHT 10000

#define DSBFREQUENCY_ORIGINAL 0
#define DSBFREQUENCY_MIN 100
#define DSBFREQUENCY_MAX 100000

#define DSBSIZE_MIN 4
#define DSBSIZE_MAX 0x0FFFFFFF

// Device capabilities
#define DSCAPS_PRIMARYMONO 0x00000001
#define DSCAPS_PRIMARYSTEREO 0x00000002
#define DSCAPS_PRIMARY8BIT 0x00000004
#define DSCAPS_PRIMARY16BIT 0x00000008
#define DSCAPS_CONTINUOUSRATE 0x00000010
#define DSCAPS_EMULDRIVER 0x00000020
#define DSCAPS_CERTIFIED 0x00000040
#define DSCAPS_SECONDARYMONO 0x00000100
#define DSCAPS_SECONDARYSTEREO 0x00000200
#define DSCAPS_SECONDARY8BIT 0x00000400
#define DSCAPS_SECONDARY16BIT 0x00000800

// Records ---------------------------------------------------------------------------------
typedef struct _DSCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwMinSecondarySampleRate;
  DWORD dwMaxSecondarySampleRate;
  DWORD dwPrimaryBuffers;
  DWORD dwMaxHwMixingAllBuffers;
  DWORD dwMaxHwMixingStaticBuffers;
  DWORD dwMaxHwMixingStreamingBuffers;
  DWORD dwFreeHwMixingAllBuffers;
  DWORD dwFreeHwMixingStaticBuffers;
  DWORD dwFreeHwMixingStreamingBuffers;
  DWORD dwMaxHw3DAllBuffers;
  DWORD dwMaxHw3DStaticBuffers;
  DWORD dwMaxHw3DStreamingBuffers;
  DWORD dwFreeHw3DAllBuffers;
  DWORD dwFreeHw3DStaticBuffers;
  DWORD dwFreeHw3DStreamingBuffers;
  DWORD dwTotalHwMemBytes;
  DWORD dwFreeHwMemBytes;
  DWORD dwMaxContigFreeHwMemBytes;
  DWORD dwUnlockTransferRateHwBuffers;
  DWORD dwPlayCpuOverheadSwBuffers;
  DWORD dwReserved1;
  DWORD dwReserved2;
} DSCAPS, *LPDSCAPS;

typedef struct _DSBCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwUnlockTransferRate;
  DWORD dwPlayCpuOverhead;
} DSBCAPS, *LPDSBCAPS;

// For PCM formats only the first 16 bytes of the format are read (a
// PCMWAVEFORMAT will do); cbSize is looked at for no other tag either, as
// only PCM is played.
typedef struct _DSBUFFERDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  LPWAVEFORMATEX lpwfxFormat;
} DSBUFFERDESC, *LPDSBUFFERDESC;
typedef const DSBUFFERDESC* LPCDSBUFFERDESC;

static_assert(sizeof(DSCAPS) == 96 && sizeof(DSBCAPS) == 20, "DirectSound capability records hold no address");
#if defined(__i386__)
static_assert(sizeof(DSBUFFERDESC) == 20, "DSBUFFERDESC 32-bit layout");
#endif

// Interfaces ---------------------------------------------------------------------------
VELMOR_API const IID IID_IDirectSound;
VELMOR_API const IID IID_IDirectSoundBuffer;

// A sound buffer. A secondary buffer holds PCM samples that the device mixes
// from its play cursor on; the primary buffer stands for the device's own
// output (its format, a master volume and pan) and holds no samples here.
struct IDirectSoundBuffer : IUnknown {
  STDMETHOD(GetCaps)(LPDSBCAPS lpDSBufferCaps) PURE;
  // Either pointer may be null. The play cursor is what the device has
  // consumed; the bytes from there to the write cursor are already taken by
  // the mixer, so the first byte safe to write is at the write cursor.
  STDMETHOD(GetCurrentPosition)(LPDWORD lpdwCurrentPlayCursor, LPDWORD lpdwCurrentWriteCursor) PURE;
  STDMETHOD(GetFormat)(LPWAVEFORMATEX lpwfxFormat, DWORD dwSizeAllocated, LPDWORD lpdwSizeWritten) PURE;
  STDMETHOD(GetVolume)(LPLONG lplVolume) PURE;
  STDMETHOD(GetPan)(LPLONG lplPan) PURE;
  STDMETHOD(GetFrequency)(LPDWORD lpdwFrequency) PURE;
  STDMETHOD(GetStatus)(LPDWORD lpdwStatus) PURE;
  // Gives up to two regions: from the cursor towards the end of the buffer,
  // then, when the lock wraps, from the start. Without a second pointer the
  // lock stops at the end of the buffer.
  STDMETHOD(Lock)(DWORD dwWriteCursor, DWORD dwWriteBytes, LPVOID* lplpvAudioPtr1, LPDWORD lpdwAudioBytes1,
                  LPVOID* lplpvAudioPtr2, LPDWORD lpdwAudioBytes2, DWORD dwFlags) PURE;
  STDMETHOD(Play)(DWORD dwReserved1, DWORD dwPriority, DWORD dwFlags) PURE;
  STDMETHOD(SetCurrentPosition)(DWORD dwNewPosition) PURE;
  STDMETHOD(SetFormat)(LPCWAVEFORMATEX lpcfxFormat) PURE;
  STDMETHOD(SetVolume)(LONG lVolume) PURE;
  STDMETHOD(SetPan)(LONG lPan) PURE;
  STDMETHOD(SetFrequency)(DWORD dwFrequency) PURE;
  // Keeps the position: the next Play goes on from where the sound stopped.
  STDMETHOD(Stop)() PURE;
  STDMETHOD(Unlock)(LPVOID lpvAudioPtr1, DWORD dwAudioBytes1, LPVOID lpvAudioPtr2, DWORD dwAudioBytes2) PURE;
};

// The sound device. Its buffers keep it alive: releasing the object while a
// buffer is still held leaves that buffer usable until it is released too.
struct IDirectSound : IUnknown {
  STDMETHOD(CreateSoundBuffer)(LPCDSBUFFERDESC lpcDSBufferDesc, LPLPDIRECTSOUNDBUFFER lplpDirectSoundBuffer,
                               IUnknown* pUnkOuter) PURE;
  STDMETHOD(GetCaps)(LPDSCAPS lpDSCaps) PURE;
  STDMETHOD(SetCooperativeLevel)(HWND hwnd, DWORD dwLevel) PURE;
};

// lpGuid null names the default device, the only one there is. Fails with
// DSERR_NODRIVER when the machine has no audio device or VELMOR_AUDIO=off.
VELMOR_API HRESULT WINAPI DirectSoundCreate(LPGUID lpGuid, LPDIRECTSOUND* ppDS, IUnknown* pUnkOuter);
