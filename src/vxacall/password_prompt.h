#pragma once
// Asks for a password on the controlling terminal without showing what is
// typed, as a password given on the command line shows in the process list.

#include <string>

namespace vxa {

// Writes prompt to the terminal and reads one line with echo off; the
// terminal's settings come back afterwards, also when a signal ends the
// program meanwhile. False with *error set when there is no terminal or
// nothing was typed.
bool readPasswordFromTerminal(const std::string& prompt, std::string* password, std::string* error);

}  // namespace vxa
