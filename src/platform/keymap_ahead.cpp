#include "keymap.hpp"

#include <csignal>
#include <memory>
#include <sched.h>

namespace platform {

namespace {

struct Compile {
    std::string name;
    std::promise<std::shared_ptr<const Keymap>> compiled;
};

void* compile_thread(void* raw) {
    std::unique_ptr<Compile> compile(static_cast<Compile*>(raw));
    std::string error;
    compile->compiled.set_value(Keymap::compile(compile->name, error));
    return nullptr;
}

} // namespace

KeymapAhead::KeymapAhead(const std::string& name) {
    auto compile = std::make_unique<Compile>();
    compile->name = name;
    compiled_ = compile->compiled.get_future().share();
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    // A new thread can wait on this thread's processor until the scheduler
    // moves one of the two, and the compile then starts only once the
    // stencil is read: where there is another processor, it runs there.
    cpu_set_t others;
    if (::sched_getaffinity(0, sizeof others, &others) == 0 && CPU_COUNT(&others) > 1) {
        int here = ::sched_getcpu();
        if (here >= 0) CPU_CLR(here, &others);
        ::pthread_attr_setaffinity_np(&attributes, sizeof others, &others);
    }
    // Signals stay this thread's, whose handlers end the run: the new one
    // starts with them all blocked.
    sigset_t all, before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    pthread_t thread;
    if (::pthread_create(&thread, &attributes, compile_thread, compile.get()) == 0) {
        compile.release(); // the thread's now
        thread_ = thread;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::pthread_attr_destroy(&attributes);
    if (compile) compile_thread(compile.release()); // no thread to be had: here and now
}

KeymapAhead::~KeymapAhead() {
    if (thread_) ::pthread_join(*thread_, nullptr);
}

} // namespace platform
