// Shared helpers of the sync tests: a receiver of posted window messages and
// the application object they need.
#pragma once
#include <QCoreApplication>
#include <QObject>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "platform/PostMessage.h"

namespace synctest {

inline QCoreApplication* App()
{
    static int argc = 1;
    static char arg0[] = "test_sync";
    static char* argv[] = {arg0, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return app;
}

class Receiver : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (!platform::IsPostedMessage(e))
            return QObject::event(e);
        auto* m = static_cast<platform::PostedMessageEvent*>(e);
        messages.emplace_back(m->Message(), int(m->WParam()));
        return true;
    }
    // Delivers what was posted, waiting up to ms for at least `atLeast`.
    void Pump(size_t atLeast, int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            QCoreApplication::sendPostedEvents(this);
            if (messages.size() >= atLeast && atLeast > 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < end);
    }
    std::vector<std::pair<int, int>> messages;  // (message, wParam)
};

}  // namespace synctest
