// Checks on the pointers a module hands the host: each must lead into a loaded module's memory, with the
// access the host needs, before the host follows it, writes through it or calls it. A failed check throws a
// HostError that names the record and the field ("element 2 (needle, bitmap 8192): nonlinearity ...").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/image/memory_map.h"
#include "host/isolation/host_error.h"

namespace standin {

// Records are packed to 4 bytes: data of 4 bytes or more that the host reads must start on this boundary.
inline constexpr std::size_t RECORD_ALIGNMENT = 4;

// Why `pointer` does not lead to `size` bytes of a loaded module's memory with every bit of `access`, as
// the end of a sentence ("is null", "(0x00001234) points outside the module", ...); empty when it does.
// Data of RECORD_ALIGNMENT bytes or more must also start on that boundary; code and texts need not.
std::string pointer_problem(const void* pointer, std::size_t size, unsigned access);

// Throws HostError("<what> <problem>") unless the pointer leads there.
void require_module_memory(const void* pointer, std::size_t size, unsigned access, std::string_view what);

// The record a pointer leads to, once the check has passed.
template <class Record>
Record& module_record(Record* pointer, std::string_view what, unsigned access = ACCESS_READ) {
    require_module_memory(pointer, sizeof(Record), access, what);
    return *pointer;
}

// Code of a module that the host is about to call.
void require_module_code(const void* routine, std::string_view what);

// A zero-terminated text in a module's readable memory of at most `max_length` characters; throws
// HostError naming `what` otherwise.
std::string module_text(const char* text, std::size_t max_length, std::string_view what);

// The address of a routine, for the checks.
template <class Routine>
const void* code_address(Routine routine) {
    return reinterpret_cast<const void*>(routine);
}

}  // namespace standin
