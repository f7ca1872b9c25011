// The browser build's calls into module code. WebAssembly keeps module code off the host's stack and holds
// every access to the program's own memory by itself, and a trap there ends the whole program, so nothing
// is left to guard: module code is called directly, through a pointer of the type its arguments and result
// take, as WebAssembly checks the type of every call through a pointer. Memory the host hands out is plain
// zeroed memory, as no page can be made untouchable.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/isolation/isolated_pages.h"
#include "host/isolation/module_call.h"

namespace standin {
namespace {

int call_depth = 0;

template <class Result>
Result call_typed(const void* function, std::initializer_list<std::uint32_t> arguments) {
    const std::uint32_t* word = arguments.begin();
    const auto address = reinterpret_cast<std::uintptr_t>(function);
    switch (arguments.size()) {
        case 0:
            return reinterpret_cast<Result (*)()>(address)();
        case 1:
            return reinterpret_cast<Result (*)(std::uint32_t)>(address)(word[0]);
        case 2:
            return reinterpret_cast<Result (*)(std::uint32_t, std::uint32_t)>(address)(word[0], word[1]);
        case 3:
            return reinterpret_cast<Result (*)(std::uint32_t, std::uint32_t, std::uint32_t)>(address)(
                word[0], word[1], word[2]);
        default:
            throw HostError("module code is called with at most three arguments");
    }
}

}  // namespace

void call_module(const ModuleImage& image, FunctionRef<void()> call, FunctionRef<std::string()> running) {
    if (!image.fault().empty()) throw ModuleFault(image.fault());
    struct Depth {
        Depth() { ++call_depth; }
        ~Depth() { --call_depth; }
    } depth;
    try {
        call();
    } catch (const ModuleFault& fault) {
        const std::string text = image.path() + ": " + running() + ": " + fault.what();
        image.set_fault(text);
        throw ModuleFault(text);
    }
}

std::uint32_t call_module_code(const void* function, std::initializer_list<std::uint32_t> arguments) {
    return call_typed<std::uint32_t>(function, arguments);
}

double call_module_code_double(const void* function, std::initializer_list<std::uint32_t> arguments) {
    return call_typed<double>(function, arguments);
}

void call_module_routine(const void* function, std::initializer_list<std::uint32_t> arguments) {
    call_typed<void>(function, arguments);
}

void fault_module_call(const std::string& cause, const void*) {
    if (call_depth == 0) {
        std::fprintf(stderr, "host stand-in: %s\n", cause.c_str());
        std::abort();
    }
    throw ModuleFault(cause);
}

bool in_module_call() {
    return call_depth > 0;
}

std::size_t module_stack_bytes(const void*) {
    return 0;
}

IsolatedPages::IsolatedPages(std::size_t size) : size_(size) {
    mapping_size_ = size == 0 ? 1 : size;
    mapping_ = std::calloc(mapping_size_, 1);
    if (mapping_ == nullptr) throw std::bad_alloc();
    data_ = static_cast<std::byte*>(mapping_);
}

IsolatedPages::~IsolatedPages() {
    std::free(mapping_);
}

void IsolatedPages::seal() {}

}  // namespace standin
