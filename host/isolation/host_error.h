// What the host stand-in throws when a module, or whoever drives it, breaks the host's contract.
#pragma once

#include <stdexcept>

namespace standin {

// Thrown when a module or a caller does something the host's contract does not allow.
class HostError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Thrown when the module's own code faults (a bad memory access, a bad instruction, a division by zero):
// the text names the module, what was running and where in the module it stopped.
class ModuleFault : public HostError {
  public:
    using HostError::HostError;
};

}  // namespace standin
