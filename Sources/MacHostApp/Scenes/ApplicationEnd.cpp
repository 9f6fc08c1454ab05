#include "MacHostApp/Scenes/ApplicationEnd.hpp"

#include "MacHostApp/Controller/HostController.hpp"

#include <QEventLoop>
#include <QTimer>

namespace MacHostApp::ApplicationEnd {

bool stopSharing(HostController& controller, std::chrono::milliseconds limit) {
    QEventLoop loop;
    bool finished = false;
    const auto connection =
        QObject::connect(&controller, &HostController::shutDownFinished, &loop, [&] {
            finished = true;
            loop.quit();
        });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    controller.shutDown();
    // The stop runs from the event loop, so it cannot have finished yet; the flag says so anyway.
    if (!finished)
        loop.exec();
    QObject::disconnect(connection);
    return finished;
}

} // namespace MacHostApp::ApplicationEnd
