// The path of a file the build makes, by the name of its macro (see
// torvane_built_path in cmake/Torvane.cmake); "" for a name the program was
// not given. Included into every source of a program that uses one.
#pragma once

using TorvaneBuiltPathText = char[4096];
const TorvaneBuiltPathText& TorvaneBuiltPath(const char* name);
