// PD alive check: pings each powered device and power-cycles or reports one that stops answering.
#pragma once
#include "lanpowerd/core/records.hpp"

// Starts the alive check of port afresh; called when power control powers the port again.
void aliveReset(Lanpower& lp, int port);
