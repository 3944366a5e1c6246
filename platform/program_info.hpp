// The two requests every board program answers before its own command line: --help and --version.
#pragma once

namespace program_info {

// When argv[1] is exactly "--help" or "--version", prints usage (or "NAME VERSION") to standard
// output and returns true: the program then ends with status 0. Any other command line, these
// words in another place included, is left to the program as before.
bool answered(int argc, char** argv, const char* name, const char* usage);

}  // namespace program_info
