// The plan form of lanpowerd: each port's power decisions over the coming hours, from the stored
// settings and the board's local time, and the findings that explain a schedule.
#pragma once

// lanpowerd plan [HOURS] [--json]: reads the store (no lock taken, no register touched, no file
// written) and prints the plan. 0 done; 1 the store could not be read (the item is named on the
// error stream); 2 a bad command line.
int planCommand(int argc, char** argv);
