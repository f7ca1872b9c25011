// Calls into a module's own code, so that a fault there ends the call and not the program.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>

#include "host/image/module_image.h"
#include "host/isolation/cpu_state.h"
#include "host/isolation/host_error.h"

namespace standin {

// A callable handed down without copying or allocating; it must outlive the call it is passed to.
template <class Signature>
class FunctionRef;
template <class Result, class... Arguments>
class FunctionRef<Result(Arguments...)> {
  public:
    template <class Callable>
    requires(!std::is_same_v<std::remove_cvref_t<Callable>, FunctionRef>) FunctionRef(Callable&& callable)
        : object_(const_cast<void*>(static_cast<const void*>(&callable))),
          call_([](void* object, Arguments... arguments) -> Result {
              return (*static_cast<std::remove_reference_t<Callable>*>(object))(
                  std::forward<Arguments>(arguments)...);
          }) {}
    Result operator()(Arguments... arguments) const {
        return call_(object_, std::forward<Arguments>(arguments)...);
    }

  private:
    void* object_;
    Result (*call_)(void*, Arguments...);
};

// Runs `call`, which runs code of `image`. A fault inside it (a bad memory access, a bad or breakpoint
// instruction, a division by zero, a stack overflow, a call of a slot the host does not offer) ends the call:
// the image is marked as faulted and ModuleFault is thrown, naming the module, what was running (`running()`,
// asked only then, e.g. "gauge \"X\", update_routine") and where the code stopped, as a section and offset of
// the module. Once an image has faulted none of its code runs again: the call throws ModuleFault at once.
void call_module(const ModuleImage& image, FunctionRef<void()> call, FunctionRef<std::string()> running);

// Calls a stdcall function of module code with 32-bit arguments, every register the host's code holds
// cleared first, so that damaged module code finds no host pointer to write through; a module that returns
// with its stack out of place faults here rather than in the host. The _double form returns the double a
// callback leaves on the floating-point stack. Call these inside call_module.
std::uint32_t call_module_code(const void* function, std::initializer_list<std::uint32_t> arguments);
double call_module_code_double(const void* function, std::initializer_list<std::uint32_t> arguments);
// The same for a function that returns nothing (a routine, a service callback). On i386 the host simply
// ignores the result register; where calls are typed (WebAssembly) the call must name the function's type.
void call_module_routine(const void* function, std::initializer_list<std::uint32_t> arguments);

// A pointer or a number as the 32-bit word module code receives.
inline std::uint32_t argument_word(const void* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}
inline std::uint32_t argument_word(std::uint32_t value) {
    return value;
}

// For entries of the host that module code reaches by mistake: ends the innermost module call as a fault
// with this cause, placed at `from` (an address in the module). Outside any module call it reports the cause
// and aborts, as nothing sensible can follow.
[[noreturn]] void fault_module_call(const std::string& cause, const void* from);

// Whether module code is running under call_module now.
bool in_module_call();

// The module's own stack frames, when module code runs under call_module: the bytes from `here` (an address
// in the current frame, below them) up to the frame of the innermost call_module. 0 outside module calls.
std::size_t module_stack_bytes(const void* here);

}  // namespace standin
