// PD alive check: pings each powered device and power-cycles or reports one that stops answering.
#include "lanpowerd/supervision/alive_check.hpp"

void aliveReset(Lanpower& /*lp*/, int /*port*/) {
    // Nothing to reset until the alive check itself fills this in.
}
