// A receiving computer for the program's UDP sender as a user sets one up: a
// socket on the sender's fixed port 22022, on a loopback address of its own
// (127.x.y.z), whose name the user then types as the receiver's. Tests of
// several programs run at once, each with a receiver on that port; each on
// its own address, none takes another's datagrams.
#pragma once

#include <QCoreApplication>
#include <QHostAddress>
#include <QString>
#include <QUdpSocket>
#include <cstdint>

namespace testsupport {

class UdpReceiver {
 public:
  static constexpr uint16_t kPort = 22022;
  // Binds the first free address of a few drawn from the process id; false
  // when none could be had (Address() then is empty).
  bool Bind() {
    const uint32_t pid = uint32_t(QCoreApplication::applicationPid());
    for (uint32_t attempt = 0; attempt < 16; ++attempt) {
      const uint32_t n = (pid * 16 + attempt + ++count_) % 0xFFFFFEu + 1;
      const QHostAddress address((127u << 24) | n);
      if (n == 1) continue;  // 127.0.0.1 is every program's
      if (socket.bind(address, kPort, QAbstractSocket::DontShareAddress)) {
        address_ = address.toString();
        return true;
      }
    }
    return false;
  }
  // The address as the user types it in for the receiver.
  QString Address() const { return address_; }

  QUdpSocket socket;

 private:
  QString address_;
  static inline uint32_t count_ = 0;
};

}  // namespace testsupport
