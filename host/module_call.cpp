// The guard around calls into module code: a handler for the signals a faulting instruction raises, on a
// stack of its own (so that a stack overflow can be reported too), jumps back to the innermost guard, which
// turns the fault into a ModuleFault. Module frames have no destructors to run, so jumping over them is
// sound; the host's own code runs no guarded call and no signal of this kind is expected there.
#include "module_call.h"

#include <pthread.h>
#include <signal.h>
#include <ucontext.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace standin {
namespace {

constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

struct Guard {
    sigjmp_buf jump;
    Guard* outer = nullptr;
    const void* frame = nullptr;  // an address in call_module's frame, above every module frame
    // What the handler found.
    int signal = 0;
    int code = 0;
    std::uintptr_t instruction = 0;
    std::uintptr_t address = 0;
    const std::string* cause = nullptr;  // set instead by fault_module_call
};

Guard* innermost = nullptr;

// The main thread's stack, for telling a stack overflow from another bad access.
std::uintptr_t stack_low = 0;

void on_fault(int signal, siginfo_t* info, void* context) {
    Guard* guard = innermost;
    if (guard == nullptr) {
        // Not in a module call: the default action, as if no handler were there.
        ::signal(signal, SIG_DFL);
        return;
    }
    guard->signal = signal;
    guard->code = info->si_code;
    guard->address = reinterpret_cast<std::uintptr_t>(info->si_addr);
#if defined(__i386__)
    guard->instruction = static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EIP];
#else
    (void)context;
#endif
    siglongjmp(guard->jump, 1);
}

void install_handlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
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

    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* low = nullptr;
        std::size_t size = 0;
        if (pthread_attr_getstack(&attributes, &low, &size) == 0)
            stack_low = reinterpret_cast<std::uintptr_t>(low);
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

std::string cause_of(const Guard& guard) {
    switch (guard.signal) {
        case SIGSEGV:
        case SIGBUS:
            if (stack_low != 0 && guard.address < stack_low && stack_low - guard.address <= 1024 * 1024)
                return "stack overflow";
            return "bad memory access (address " + hex_address(guard.address) + ")";
        case SIGILL:
            return "bad instruction";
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
    if (guard.cause != nullptr) {
        const std::string where = place(image, guard.instruction);
        return head + *guard.cause + (where.empty() ? "" : ", from " + where);
    }
    const bool jumped = guard.signal == SIGSEGV && guard.address == guard.instruction;
    const std::string where = place(image, guard.instruction);
    if (jumped) return head + "a jump to " + hex_address(guard.instruction) + ", outside the module";
    if (!where.empty()) return head + cause_of(guard) + " at " + where;
    return image.path() + ": the host stand-in's own code faulted while running " + running + ": " +
           cause_of(guard) + " at " + hex_address(guard.instruction);
}

}  // namespace

void call_module(const ModuleImage& image, FunctionRef<void()> call, FunctionRef<std::string()> running) {
    if (!image.fault().empty())
        throw ModuleFault(image.path() + ": " + running() + " is not run: the module's code faulted before");
    install_handlers();
    Guard guard;
    guard.outer = innermost;
    guard.frame = &guard;
    if (sigsetjmp(guard.jump, 0) == 0) {
        innermost = &guard;
        try {
            call();
        } catch (...) {
            innermost = guard.outer;
            throw;
        }
        innermost = guard.outer;
        return;
    }
    innermost = guard.outer;
    std::string text = fault_text(image, guard, running());
    image.set_fault(text);
    throw ModuleFault(text);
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
    siglongjmp(guard->jump, 1);
}

bool in_module_call() {
    return innermost != nullptr;
}

std::size_t module_stack_bytes(const void* here) {
    if (innermost == nullptr) return 0;
    const auto low = reinterpret_cast<std::uintptr_t>(here),
               high = reinterpret_cast<std::uintptr_t>(innermost->frame);
    return high > low ? high - low : 0;
}

}  // namespace standin
