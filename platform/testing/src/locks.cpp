// Test control over the area locks: holding one as platform code would.
#include <mutex>

#include "common/testing_export.h"
#include "ddraw/ddraw_internal.h"
#include "gdi/gdi_internal.h"
#include "user/user_internal.h"
#include "velmor_testing/locks.h"

namespace velmor::testing {

VELMOR_TESTING_API void CallHoldingLock(AreaLockName which, int depth, const std::function<void()>& fn) {
  AreaLock& lock = which == AreaLockName::kGdi          ? gdi::GdiLock()
                   : which == AreaLockName::kDirectDraw ? ddraw::StateLock()
                                                        : user::UserLock();
  for (int i = 0; i < depth; ++i) lock.lock();
  fn();
  for (int i = 0; i < depth; ++i) lock.unlock();
}

}  // namespace velmor::testing
