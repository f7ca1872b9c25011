// The processor state host code and module code hand each other: whatever one side leaves, the other finds
// what it expects, and no host pointer is left in a register for module code.
#pragma once

#include <cstdint>

// Marks the host's entries that module code calls: Windows code calls with the stack only 4-byte aligned,
// and the host's own i386 code expects more. WebAssembly's stack is the runtime's own.
#if defined(__i386__)
#define HOST_ENTRY_REALIGN __attribute__((force_align_arg_pointer))
#else
#define HOST_ENTRY_REALIGN
#endif

namespace standin {

// What host code entered from module code does first: the direction flag cleared and the floating-point
// modes the host's code expects, whatever the module left behind.
inline void settle_after_module_code() {
#if defined(__i386__)
    static constexpr std::uint16_t control = 0x037F;  // all exceptions masked, extended precision
    static constexpr std::uint32_t sse_control = 0x1F80;
    asm volatile("cld\n\tfnclex\n\tfldcw %0\n\tldmxcsr %1" : : "m"(control), "m"(sse_control) : "memory");
#endif
}

// What host code called by module code does last: the scratch registers cleared, so that no host pointer is
// left in them for the module's code (the result, in eax, is set after this).
inline void leave_to_module_code() {
#if defined(__i386__)
    asm volatile("xorl %%eax, %%eax\n\txorl %%ecx, %%ecx\n\txorl %%edx, %%edx"
                 :
                 :
                 : "eax", "ecx", "edx", "memory");
#endif
}

// How many entries of the host module code has called and not yet left. A fault in the host's code while
// this is where the innermost guarded call found it means that module code jumped into the host's code
// somewhere other than an entry.
int& host_entry_depth();

// Held by every entry of the host that module code calls (the table's operations, the imports): the
// processor state settled on the way in, the entry counted, the scratch registers cleared on the way out.
class HostEntryScope {
  public:
    HostEntryScope() {
        settle_after_module_code();
        ++host_entry_depth();
    }
    ~HostEntryScope() { --host_entry_depth(); }
    HostEntryScope(const HostEntryScope&) = delete;
    HostEntryScope& operator=(const HostEntryScope&) = delete;
};

}  // namespace standin
