// One multimedia timer event with the resolution it was started at.
#include "mm_timer.h"

int MMTimer::BeginPeriod() {
  TIMECAPS caps{};
  if (timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR) return 0;
  // The finest period, at least 1 ms, but never above the coarsest.
  UINT resolution = caps.wPeriodMin < 1 ? 1 : caps.wPeriodMin;
  if (resolution >= caps.wPeriodMax) resolution = caps.wPeriodMax;
  itsResolution.store(resolution);
  timeBeginPeriod(resolution);
  return 1;
}

void MMTimer::EndPeriod() {
  KillEvent();
  // Some owners end on every reload as well as at destruction; a period is
  // ended only once, so that another owner's period stays begun.
  uint32_t resolution = itsResolution.exchange(0);
  if (resolution != 0) timeEndPeriod(resolution);
}

int MMTimer::StartEvent(UINT delay, LPTIMECALLBACK callback, DWORD_PTR user, UINT kind) {
  KillEvent();
  uint32_t id = timeSetEvent(delay, itsResolution.load(), callback, user, kind);
  itsEventId.store(id);
  return id != 0 ? 1 : 0;
}

void MMTimer::KillEvent() {
  uint32_t id = itsEventId.exchange(0);
  if (id != 0) timeKillEvent(id);
}
