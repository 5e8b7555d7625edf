// COM basics: interfaces are abstract classes with reference counts.
#pragma once

#include "velmor_api.h"
#include "windef.h"
#include "winerror.h"

#define STDMETHOD(method) virtual HRESULT WINAPI method
#define STDMETHOD_(type, method) virtual type WINAPI method
#define PURE = 0

struct IUnknown {
  STDMETHOD(QueryInterface)(REFIID riid, LPVOID* ppvObj) PURE;
  STDMETHOD_(ULONG, AddRef)() PURE;
  STDMETHOD_(ULONG, Release)() PURE;

 protected:
  ~IUnknown() = default;  // objects go away through Release, never delete
};
typedef IUnknown* LPUNKNOWN;

VELMOR_API const IID IID_IUnknown;
