#pragma once

// Images are read through Qt's image readers, which live in static objects of Qt's own. Exit
// destroys those while other threads of the program may still draw (a window painted as the
// program ends, an icon loaded by a plug-in's thread): a read made then wrote through Qt's
// freed reader table and the program died on its way out. Every read goes through here, and
// once the exit has begun no read starts.

#include <functional>

namespace platform::gdi {

// Runs `read` (which reads images through Qt) unless the program's exit has begun; false then,
// with nothing read. An exit waits for the reads under way.
bool WhileImageReadersLive(const std::function<void()>& read);

} // namespace platform::gdi
