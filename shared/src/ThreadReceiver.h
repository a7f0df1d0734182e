// One registered receiver that lives on a Qt thread, reached synchronously from any thread.
// On the receiver's thread a delivery is a direct call; from another thread the sender blocks until the
// receiver's thread has run it. Clearing waits for the deliveries in flight, except those whose call the clearing
// thread is itself running (a receiver may clear itself).
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

template <typename Payload>
class CThreadReceiver {
public:
    void Set(QObject* context, Payload payload)
    {
        std::lock_guard lock(m_mutex);
        m_context = context;
        m_payload = std::move(payload);
    }

    void Clear()
    {
        std::unique_lock lock(m_mutex);
        QPointer<QObject> context = m_context;
        m_context = nullptr;
        m_payload = Payload{};
        const bool onReceiverThread = context && context->thread() == QThread::currentThread();
        // On the receiver's thread the deliveries running now are further up this very stack (Clear was called
        // from inside a receiver): they end only after Clear returns, so they are not waited for.
        while (m_inFlight > (onReceiverThread ? m_running : 0)) {
            if (onReceiverThread) {
                // The senders wait for this very thread: run their calls here instead of deadlocking.
                lock.unlock();
                QCoreApplication::sendPostedEvents(context, QEvent::MetaCall);
                lock.lock();
                m_idle.wait_for(lock, std::chrono::milliseconds(2), [this] { return m_inFlight == m_running; });
            } else {
                m_idle.wait(lock, [this] { return m_inFlight == 0; });
            }
        }
    }

    bool IsSet()
    {
        std::lock_guard lock(m_mutex);
        return !m_context.isNull();
    }

    // Runs call(payload) on the receiver's thread and returns when it has run; false when there is no receiver.
    bool Deliver(const std::function<void(const Payload&)>& call)
    {
        std::unique_lock lock(m_mutex);
        QPointer<QObject> context = m_context;
        if (!context)
            return false;
        const Payload payload = m_payload;
        if (context->thread() == QThread::currentThread()) {
            lock.unlock();
            call(payload);
            return true;
        }
        ++m_inFlight;
        lock.unlock();
        const bool sent = QMetaObject::invokeMethod(
            context.data(),
            [this, &call, &payload] {
                Running(+1);
                call(payload);
                Running(-1);
            },
            Qt::BlockingQueuedConnection);
        lock.lock();
        --m_inFlight;
        m_idle.notify_all();
        return sent;
    }

private:
    void Running(int change)
    {
        std::lock_guard lock(m_mutex);
        m_running += change;
    }

    std::mutex m_mutex;
    std::condition_variable m_idle;
    QPointer<QObject> m_context;
    Payload m_payload{};
    int m_inFlight = 0;  // deliveries from other threads not yet returned to their senders
    int m_running = 0;   // of those, the ones whose call runs on the receiver's thread now
};
