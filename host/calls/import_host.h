// What the import stand-ins (wsprintfA, sprintf and FSSound.dll, see win32_imports.h) need of the host
// stand-in that is active: its sound library, a place to report what a module did wrong, and what memory the
// module may hand them. The imports
// are a shared library of their own, which the Linux build of a module links against; it knows the host
// only through this.
#pragma once

#include <cstddef>
#include <string>

namespace standin {

class SoundLibrary;

class ImportHost {
  public:
    virtual SoundLibrary& sound() = 0;
    virtual void problem(std::string text) = 0;
    // How many bytes from `address` on the module code running now may use with `access` (ACCESS_* bits):
    // its own memory, the text buffers the host handed out, its own stack frames. When no module code runs
    // under the host (a test calling a module's export itself) the caller is trusted: all of them.
    virtual std::size_t module_room(const void* address, unsigned access) const = 0;

  protected:
    ~ImportHost() = default;
};

// The host whose modules call the imports from now on, or null. The host stand-in sets itself while it
// lives.
void set_import_host(ImportHost* host);

// The host set; a module that calls an import while there is none is stopped with a message.
ImportHost& import_host();

}  // namespace standin
