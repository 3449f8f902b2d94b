// A host program's own lines ("zep: ..."), written to standard error as they come unless a
// console that draws the PC's screen on the same terminal takes them, so that none lands
// inside the screen.
#pragma once
#include <functional>
#include <string>

namespace host {

// One line, without its line end.
void say(const std::string& line);
// Where say() sends its lines from now on; an empty one gives them back to standard error.
void set_own_line_sink(std::function<void(const std::string&)> sink);

} // namespace host
