// Scripted input for a whole process, through the same path as the host's
// own input: VELMOR_INPUT_REPLAY=<file> plays an input script
// (backend/input_script.h) on the platform clock, and VELMOR_INPUT_RECORD=
// <file> writes everything the host delivers as such a script.
#pragma once

#include "backend/input.h"

namespace velmor::backend {

// Starts the replay once, when the setting asks for one; later calls do
// nothing. A script that cannot be read or parsed, or a wait that runs out
// (VELMOR_REPLAY_PATIENCE seconds of real time, 60 by default), ends the
// process with kReplayFailedExitCode after saying why on stderr, so that an
// unattended run never hangs.
void StartInputReplay();
inline constexpr int kReplayFailedExitCode = 3;

// The sink the backends deliver into: the registered one, or, with
// VELMOR_INPUT_RECORD, a recorder in front of it that writes each event.
InputSink* RecordingSinkFor(InputSink* sink);

}  // namespace velmor::backend
