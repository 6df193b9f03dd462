// Milliseconds since this program started: since the first code of its executable ran, right
// after the exec mapped it and its libraries (an entry of the executable's .preinit_array, which
// runs before any library's initialiser). A script that does other work first (a build) and then
// execs the program counts none of it. 0 before that entry ran (a library that is not linked into
// an executable).
#pragma once

namespace Tavrin {

double MillisecondsSinceProgramStart();

} // namespace Tavrin
