// A platform thread running a callable, for tests: created with CreateThread
// (so the virtual clock counts it from the start) and joined with a platform
// wait (so the joining thread counts as blocked while it waits).
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "windows.h"

template <typename F>
class Started {
 public:
  explicit Started(F f) : body_(std::move(f)) {
    handle_ = CreateThread(
        nullptr, 0, [](LPVOID p) WINAPI -> DWORD { return static_cast<Started*>(p)->body_(); }, this, 0, &id_);
  }
  ~Started() {
    if (handle_ != nullptr) Join();
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  // Waits for the thread; its exit code.
  DWORD Join() {
    EXPECT_EQ(WaitForSingleObject(handle_, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(handle_, &code);
    CloseHandle(handle_);
    handle_ = nullptr;
    return code;
  }
  HANDLE handle() const { return handle_; }
  DWORD id() const { return id_; }

 private:
  F body_;
  HANDLE handle_ = nullptr;
  DWORD id_ = 0;
};
