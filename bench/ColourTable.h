// The colour patches side by side: the engine, Ghostscript and pdftoppm.
#pragma once

#include <filesystem>

// Draws the patches in `dir` and prints a Markdown table; 0, or 1 when a program fails.
int ColourTable(const std::filesystem::path& dir);
