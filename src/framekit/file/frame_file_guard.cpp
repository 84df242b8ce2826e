// The SIGBUS guard of frame_file_guard.h. A fault inside a guarded copy jumps
// back to the copy's start with siglongjmp; the copy does nothing between
// its sigsetjmp and the jump that needs undoing (no locks, no allocation).
#include "framekit/file/frame_file_guard.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>

namespace framekit::frame_file_detail {

namespace {

thread_local sigjmp_buf* t_guard = nullptr;
struct sigaction g_previous {};
std::once_flag g_installed;

void on_sigbus(int sig, siginfo_t* info, void* context) {
    if (sigjmp_buf* guard = t_guard) {
        t_guard = nullptr;
        siglongjmp(*guard, 1);
    }
    // Not a fault of ours: behave as if this handler were not there.
    if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
        g_previous.sa_sigaction(sig, info, context);
        return;
    }
    if ((g_previous.sa_flags & SA_SIGINFO) == 0 && g_previous.sa_handler != SIG_DFL &&
        g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(sig);
        return;
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGBUS, &dfl, nullptr);
    // A fault repeats when the handler returns and then meets the default
    // action; a signal sent by another process has to be raised again.
    if (info == nullptr || info->si_code <= 0) ::raise(sig);
}

void install() {
    struct sigaction sa {};
    sa.sa_sigaction = on_sigbus;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGBUS, &sa, &g_previous);
}

}  // namespace

bool copy_from_mapping(std::byte* dst, const std::byte* src, size_t size) {
    std::call_once(g_installed, install);
    sigjmp_buf env;
    if (sigsetjmp(env, 1) != 0) return false;  // the handler cleared t_guard
    t_guard = &env;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (size > 0) std::memcpy(dst, src, size);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_guard = nullptr;
    return true;
}

}  // namespace framekit::frame_file_detail
