// The guard around calls into module code.
//
// Module code runs on a stack of its own, entered with the frame pointer cleared: a damaged module that
// loses its stack or frame pointer scribbles on that stack, not on the host's frames above the call. A
// handler for the signals a faulting instruction raises (on yet another stack, so that an overflow of the
// module's stack is reported too) jumps back to the innermost guard on the host's stack, which turns the
// fault into a ModuleFault. Nothing of the host's but the guard's own small body lies between the guard and
// the module's frames, and that body keeps nothing that needs destroying, so jumping over them is sound.
#include "host/isolation/module_call.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

namespace standin {
namespace {

constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
// Gauges need a few hundred bytes of stack; the host's entries that run on it need a few kilobytes.
constexpr std::size_t MODULE_STACK_SIZE = 1 << 20;
// A fault this close below a stack's lowest byte is an overflow of that stack.
constexpr std::uintptr_t OVERFLOW_REACH = 64 * 1024;
// Room nobody may touch below and above the module's stack.
constexpr std::size_t GUARD_BELOW = 16 << 20, GUARD_ABOVE = 1 << 20;

struct Guard {
    sigjmp_buf jump;
    Guard* outer = nullptr;
    FunctionRef<void()>* call = nullptr;
    std::exception_ptr failure;  // what the call threw, to be thrown again on the host's stack
    // What the handler found.
    int signal = 0;
    int code = 0;
    std::uintptr_t instruction = 0;
    std::uintptr_t address = 0;
    const std::string* cause = nullptr;  // set instead by fault_module_call
    int entry_depth = 0;                 // host_entry_depth() when the guard began, and at the fault
    int entry_depth_at_fault = 0;
};

// How a guard's jump back ends.
constexpr int CALL_RETURNED = 2;
constexpr int CALL_FAULTED = 1;

Guard* innermost = nullptr;

// The module stack, [low, high); below low lies a page nobody may touch.
std::uintptr_t module_stack_low = 0, module_stack_high = 0;
// The main thread's stack, for telling an overflow of it from another bad access.
std::uintptr_t host_stack_low = 0;

bool on_module_stack(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    return at >= module_stack_low && at < module_stack_high;
}

// Switches to the stack whose top is given and calls body(guard) there; body never returns.
extern "C" [[noreturn]] void gauge_host_switch_stack(std::uintptr_t top, void (*body)(Guard*), Guard* guard);
asm(R"(
    .text
    .p2align 4
    .globl gauge_host_switch_stack
    .hidden gauge_host_switch_stack
    .type gauge_host_switch_stack, @function
gauge_host_switch_stack:
    .cfi_startproc
    .cfi_undefined %eip
    movl 4(%esp), %eax
    movl 8(%esp), %ecx
    movl 12(%esp), %edx
    movl %eax, %esp
    andl $-16, %esp
    subl $12, %esp
    pushl %edx
    xorl %ebp, %ebp
    xorl %ebx, %ebx
    xorl %esi, %esi
    xorl %edi, %edi
    call *%ecx
    ud2
    .cfi_endproc
    .size gauge_host_switch_stack, .-gauge_host_switch_stack
)");

// Calls a stdcall function with the arguments given and every register cleared. The frame pointer is kept on
// the stack under a check word: a callee that returns with the stack out of place meets a bad instruction.
extern "C" std::uint32_t gauge_host_call_clean(const void* function, const std::uint32_t* words,
                                               std::uint32_t count, double* floating);
asm(R"(
    .text
    .p2align 4
    .globl gauge_host_call_clean
    .hidden gauge_host_call_clean
    .type gauge_host_call_clean, @function
gauge_host_call_clean:
    .cfi_startproc
    pushl %ebp
    .cfi_def_cfa_offset 8
    .cfi_offset %ebp, -8
    movl %esp, %ebp
    .cfi_def_cfa_register %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushl %ebp
    movl %ebp, %eax
    xorl $0x5AFE5AFE, %eax
    pushl %eax
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  movl 8(%ebp), %eax
    xorl %ebx, %ebx
    xorl %ecx, %ecx
    xorl %edx, %edx
    xorl %esi, %esi
    xorl %edi, %edi
    xorl %ebp, %ebp
    cld
    call *%eax
    cld
    popl %ecx
    popl %ebp
    xorl $0x5AFE5AFE, %ecx
    cmpl %ecx, %ebp
    je 3f
    .globl gauge_host_stack_out_of_place
    .hidden gauge_host_stack_out_of_place
gauge_host_stack_out_of_place:
    ud2
3:  movl 20(%ebp), %ecx
    testl %ecx, %ecx
    jz 4f
    fstpl (%ecx)
4:  leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    .cfi_def_cfa %esp, 4
    ret
    .cfi_endproc
    .size gauge_host_call_clean, .-gauge_host_call_clean
)");

// The instruction gauge_host_call_clean stops at when the callee returned with the stack out of place.
extern "C" char gauge_host_stack_out_of_place[];

// Runs the guarded call and jumps back to its guard, with whatever it threw kept for the host's stack.
void run_call(Guard* guard) {
    try {
        (*guard->call)();
    } catch (...) {
        guard->failure = std::current_exception();
    }
    siglongjmp(guard->jump, CALL_RETURNED);
}

void on_fault(int signal, siginfo_t* info, void* context) {
    Guard* guard = innermost;
    if (guard == nullptr) {
        // Not in a module call: the default action, as if no handler were there.
        ::signal(signal, SIG_DFL);
        return;
    }
    guard->signal = signal;
    guard->code = info->si_code;
    guard->entry_depth_at_fault = host_entry_depth();
    guard->address = reinterpret_cast<std::uintptr_t>(info->si_addr);
#if defined(__i386__)
    guard->instruction = static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EIP];
#else
    (void)context;
#endif
    siglongjmp(guard->jump, CALL_FAULTED);
}

void set_up() {
    static bool done = false;
    if (done) return;
    done = true;
    static std::vector<char> signal_stack(256 * 1024);
    stack_t alternate{};
    alternate.ss_sp = signal_stack.data();
    alternate.ss_size = signal_stack.size();
    sigaltstack(&alternate, nullptr);
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    // The handler leaves by siglongjmp without restoring a signal mask (which would cost a system call at
    // every guarded call), so the signal must not be blocked while it runs.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal : FAULT_SIGNALS) sigaction(signal, &action, nullptr);

    // Wide guards on both sides: damaged code that moves its stack pointer by a large amount lands in them
    // and faults, rather than writing into whatever the system mapped next to the stack.
    void* stack = mmap(nullptr, GUARD_BELOW + MODULE_STACK_SIZE + GUARD_ABOVE, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (stack != MAP_FAILED && mprotect(static_cast<std::byte*>(stack) + GUARD_BELOW, MODULE_STACK_SIZE,
                                        PROT_READ | PROT_WRITE) == 0) {
        module_stack_low = reinterpret_cast<std::uintptr_t>(stack) + GUARD_BELOW;
        module_stack_high = module_stack_low + MODULE_STACK_SIZE;
    }

    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* low = nullptr;
        std::size_t size = 0;
        if (pthread_attr_getstack(&attributes, &low, &size) == 0)
            host_stack_low = reinterpret_cast<std::uintptr_t>(low);
        pthread_attr_destroy(&attributes);
    }
}

// Where an address lies, in the module that was called or any other loaded one.
std::string place(const ModuleImage& image, std::uintptr_t address) {
    const void* at = reinterpret_cast<const void*>(address);
    if (std::string where = image.where(at); !where.empty()) return where;
    if (const ModuleImage* other = image_holding(at); other != nullptr)
        return other->where(at) + " of " + other->path();
    return {};
}

bool overflows(std::uintptr_t address, std::uintptr_t low) {
    return low != 0 && address < low + 64 && low - address <= OVERFLOW_REACH;
}

std::string cause_of(const Guard& guard) {
    switch (guard.signal) {
        case SIGSEGV:
        case SIGBUS:
            if (overflows(guard.address, module_stack_low) || overflows(guard.address, host_stack_low))
                return "stack overflow";
            return "bad memory access (address " + hex_address(guard.address) + ")";
        case SIGILL:
            return "bad instruction";
        case SIGTRAP:
            return "breakpoint instruction";
        case SIGFPE:
            if (guard.code == FPE_INTDIV) return "division by zero";
            if (guard.code == FPE_INTOVF) return "integer overflow";
            return "arithmetic fault";
        default:
            return "signal " + std::to_string(guard.signal);
    }
}

std::string fault_text(const ModuleImage& image, const Guard& guard, const std::string& running) {
    const std::string head = image.path() + ": the module's code faulted in " + running + ": ";
    const std::string where = place(image, guard.instruction);
    if (guard.cause != nullptr) return head + *guard.cause + (where.empty() ? "" : ", from " + where);
    if (guard.signal == SIGILL &&
        guard.instruction == reinterpret_cast<std::uintptr_t>(gauge_host_stack_out_of_place))
        return head +
               "it returned with the stack out of place (it took more or fewer argument bytes than it was "
               "given)";
    if (guard.signal == SIGSEGV && guard.address == guard.instruction)
        return head + "a jump to " + hex_address(guard.instruction) + ", outside the module";
    if (!where.empty()) return head + cause_of(guard) + " at " + where;
    if (guard.entry_depth_at_fault == guard.entry_depth)
        return head + cause_of(guard) + " at " + hex_address(guard.instruction) +
               ", in the host's code, which it jumped into elsewhere than at one of the host's entries";
    return image.path() + ": the host stand-in's own code faulted while running " + running + ": " +
           cause_of(guard) + " at " + hex_address(guard.instruction);
}

}  // namespace

void call_module(const ModuleImage& image, FunctionRef<void()> call, FunctionRef<std::string()> running) {
    if (!image.fault().empty())
        throw ModuleFault(image.path() + ": " + running() + " is not run: the module's code faulted before");
    set_up();
    Guard guard;
    guard.outer = innermost;
    guard.call = &call;
    guard.entry_depth = host_entry_depth();
    // A call made from module code (a callback run by a host operation) stays on the module's stack.
    const volatile bool switch_stacks = module_stack_high != 0 && !on_module_stack(&guard);
    const int ended = sigsetjmp(guard.jump, 0);
    if (ended == 0) {
        innermost = &guard;
        if (switch_stacks) gauge_host_switch_stack(module_stack_high, run_call, &guard);
        run_call(&guard);
    }
    innermost = guard.outer;
    settle_after_module_code();
    host_entry_depth() = guard.entry_depth;  // entries the fault jumped out of are left
    if (ended == CALL_RETURNED) {
        if (guard.failure) std::rethrow_exception(guard.failure);
        return;
    }
    std::string text = fault_text(image, guard, running());
    image.set_fault(text);
    throw ModuleFault(text);
}

std::uint32_t call_module_code(const void* function, std::initializer_list<std::uint32_t> arguments) {
    const std::uint32_t result = gauge_host_call_clean(function, arguments.begin(),
                                                       static_cast<std::uint32_t>(arguments.size()), nullptr);
    settle_after_module_code();
    return result;
}

double call_module_code_double(const void* function, std::initializer_list<std::uint32_t> arguments) {
    double result = 0;
    gauge_host_call_clean(function, arguments.begin(), static_cast<std::uint32_t>(arguments.size()), &result);
    settle_after_module_code();
    return result;
}

void call_module_routine(const void* function, std::initializer_list<std::uint32_t> arguments) {
    call_module_code(function, arguments);
}

void fault_module_call(const std::string& cause, const void* from) {
    Guard* guard = innermost;
    if (guard == nullptr) {
        std::fprintf(stderr, "host stand-in: %s\n", cause.c_str());
        std::abort();
    }
    static std::string kept;
    kept = cause;
    guard->cause = &kept;
    guard->instruction = reinterpret_cast<std::uintptr_t>(from);
    siglongjmp(guard->jump, CALL_FAULTED);
}

bool in_module_call() {
    return innermost != nullptr;
}

std::size_t module_stack_bytes(const void* here) {
    if (innermost == nullptr || !on_module_stack(here)) return 0;
    return module_stack_high - reinterpret_cast<std::uintptr_t>(here);
}

}  // namespace standin
