// Running the other programs the benchmark measures against.
#pragma once

#include <string>
#include <vector>

// Replaces the (child) process with `args`, its output thrown away; 127 when it cannot.
int Exec(std::vector<std::string> args);
