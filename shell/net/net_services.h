// Fills the network service table that modules receive in ModuleContext:
// 17 plain C entry points forwarding to g_dplib and the transport.
#pragma once

#include "net/net_service_table.h"

void FillNetServiceTable(NetServiceTable* table);
