// The shell's program-lifetime objects. They are constructed before the
// entry point runs, in the order of their definitions in shell_objects.cpp,
// and destroyed in the reverse order when the process exits.
#pragma once

#include "bitmap_index.h"
#include "class_registry.h"
#include "core/module_context.h"
#include "core/module_host.h"
#include "core/parameter_structures.h"
#include "display_manager.h"
#include "music_stream.h"
#include "net/net_objects.h"
#include "window_object.h"

extern BitmapIndex& g_bitmapIndex;
extern ModuleContext g_moduleContext;
extern MusicStream g_musicStream;
extern ClassRegistry g_classRegistry;
extern WindowObject g_mainWindow;
extern DisplayManager g_display;
// Then the network objects of net_objects.h: g_dplib, g_receiveBuffer,
// g_sendBuffer.

// Plain records and values, zero before any code runs.
extern ParameterStructures g_parameterStructures;
extern ModuleHost g_moduleHost;
