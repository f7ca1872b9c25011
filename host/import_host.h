// What the import stand-ins (wsprintfA, sprintf and FSSound.dll, see win32_imports.h) need of the host
// stand-in that is active: its sound library, and a place to report what a module did wrong. The imports
// are a shared library of their own, which the Linux build of a module links against; it knows the host
// only through this.
#pragma once

#include <string>

namespace standin {

class SoundLibrary;

class ImportHost {
  public:
    virtual SoundLibrary& sound() = 0;
    virtual void problem(std::string text) = 0;

  protected:
    ~ImportHost() = default;
};

// The host whose modules call the imports from now on, or null. The host stand-in sets itself while it
// lives.
void set_import_host(ImportHost* host);

// The host set; a module that calls an import while there is none is stopped with a message.
ImportHost& import_host();

}  // namespace standin
