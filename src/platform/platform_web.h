// What the web edition's own entry points (web/web_main.cpp) ask of the web
// platform file beyond platform.h.
#pragma once

#include <string>

// The name the file of the entry being written takes when its rewritten
// path is empty (a stored name of only dots, separators or a drive, such as
// ".." or "C:"): the programs stop there, since no file of an empty name
// can be made, and the page saves it under this name instead. An empty
// text, the default, keeps the programs' answer.
void platform_web_name_empty_path(const std::string& name);
