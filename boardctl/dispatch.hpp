// boardctl's keyword dispatch.
#pragma once

// Runs the command that the first argument names and returns the program's exit status. An
// unknown keyword does nothing and gives 0; no keyword at all prints the usage line.
int dispatch(int argc, char** argv);
