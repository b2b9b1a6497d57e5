#include "MessageThreadCall.h"
#include "ThreadExitWaker.h"

namespace
{
    struct PendingCall : public juce::ReferenceCountedObject
    {
        std::function<void()> function;
        juce::CriticalSection lock;
        bool started = false, finished = false, abandoned = false;
        juce::WaitableEvent wake;   // signalled when the call finishes or the caller must give up
    };

    class CallMessage : public juce::CallbackMessage
    {
    public:
        explicit CallMessage (juce::ReferenceCountedObjectPtr<PendingCall> c) : call (std::move (c)) {}

        void messageCallback() override
        {
            {
                const juce::ScopedLock sl (call->lock);
                if (call->abandoned)
                    return;
                call->started = true;
            }

            call->function();

            {
                const juce::ScopedLock sl (call->lock);
                call->finished = true;
            }

            call->wake.signal();
        }

    private:
        juce::ReferenceCountedObjectPtr<PendingCall> call;
    };
}

bool MessageThreadCall::runSync (std::function<void()> function)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        function();
        return true;
    }

    auto* thread = juce::Thread::getCurrentThread();

    auto shouldGiveUp = [thread, mm]
    {
        return (thread != nullptr && thread->threadShouldExit()) || mm->hasStopMessageBeenSent();
    };

    if (shouldGiveUp())
        return false;

    juce::ReferenceCountedObjectPtr<PendingCall> call (new PendingCall());
    call->function = std::move (function);

    const ThreadExitWaker waker (thread, call->wake);

    if (! (new CallMessage (call))->post())
        return false;

    for (;;)
    {
        bool started;

        {
            const juce::ScopedLock sl (call->lock);

            if (call->finished)
                return true;

            started = call->started;

            if (! started && shouldGiveUp())
            {
                call->abandoned = true;
                return false;
            }
        }

        // Once the function runs it always finishes, and it may use the caller's data,
        // so from then on the wait has no limit. Before that, the quit flag has no signal
        // of its own: look at it a few times a second.
        call->wake.wait (started ? -1 : 100);
    }
}

bool MessageThreadCall::isQuitting()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->hasStopMessageBeenSent();
}
