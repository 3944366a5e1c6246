// Switch of literal_tick's shell-command file effects (bench/literal_files.cpp).
#pragma once

namespace literal {

// True (the default): every file effect runs its shell command. False: they do nothing, which
// leaves a poll tick's register traffic and its pure work alone.
extern bool writes;

}  // namespace literal
