// Feeds arbitrary bytes through a real local socket to the acquisition
// link's message server, which takes the notices the main window takes and
// hands file-name payloads to the recording name check, as the main window
// does.
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QLocalSocket>
#include <cstddef>
#include <cstdint>

#include "platform/CopyDataServer.h"
#include "recording/RecordingFileNaming.h"

using platform::CopyDataServer;

namespace {

struct Server {
  uint32_t sum = 0;
  CopyDataServer server{{[this](uint32_t dwData, const QByteArray& bytes) {
                           sum += dwData + uint32_t(bytes.size());
                           if (dwData == '<') {
                             const qsizetype nul = bytes.indexOf('\0');
                             sum += IsBareFileName(QString::fromLatin1(nul < 0 ? bytes : bytes.left(nul)));
                           }
                         },
                         [this](uint32_t message, uint32_t wParam) { sum += message ^ wParam; },
                         [this](const QString& why) { sum += uint32_t(why.size()); }},
                        {0x0403}};
};

// Handles what is pending, until the loop has been idle twice.
void Settle() {
  QAbstractEventDispatcher* d = QCoreApplication::eventDispatcher();
  for (int idle = 0, rounds = 0; idle < 2 && rounds < 200; ++rounds)
    idle = d->processEvents(QEventLoop::AllEvents) ? 0 : idle + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int argc = 1;
  static char arg0[] = "fuzz_copydata_messages";
  static char* argv[] = {arg0, nullptr};
  static QCoreApplication app(argc, argv);
  static Server* s = [] {
    auto* server = new Server;
    if (!server->server.Listen(QStringLiteral("morvexa-fuzz-copydata-%1").arg(getpid()))) __builtin_trap();
    return server;
  }();
  QLocalSocket client;
  client.connectToServer(s->server.FullServerName());
  if (!client.waitForConnected(2000)) return 0;
  client.write(reinterpret_cast<const char*>(data), qint64(size));
  client.flush();
  Settle();
  client.disconnectFromServer();
  Settle();
  return 0;
}
