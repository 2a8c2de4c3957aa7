// The UDP sender to external equipment: one datagram per synchronised frame
// to port 22022 of the named host (frame number, every camera's 2-D
// coordinates, the 3-D triples, event values and combination-event words,
// big-endian after the 4-byte header), a ring of 100 ready packets and the
// text file that describes the layout.
#pragma once
#include <QHostAddress>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "calib3d/SyncQueue.h"
#include "platform/Lock.h"

class QUdpSocket;

// What a packet layout is made for: the tracking type and, per switched-on
// camera slot in slot order, its objects, motion measure and events.
struct UdpCameraLayout {
    int32_t slot = 0;
    int32_t objects = 0;  // LEDs or markers (body: unused)
    bool motion = false;  // body: the camera measures motion
    int32_t events = 0;
};
struct UdpLayout {
    int32_t trackingType = 0;  // 1 body, 2 LEDs, 3 and 4 colour markers, 0 none
    std::vector<UdpCameraLayout> cameras;
    int32_t triples = 0;  // 3-D objects whose output is on (LEDs or markers with 3-D on)
    int32_t combinationEvents = 0;
};

// One object's 3-D result for Set3DCoords.
struct Udp3DObject {
    bool eligible = false;  // switched on in at least two active cameras, more than one active
    bool valid = false;
    float x = 0, y = 0, z = 0;
};

class CTDTSender {
public:
    static constexpr uint16_t kPort = 22022;
    static constexpr int32_t kRingSize = 100;
    static constexpr float kNoTriangulation = -9999.0f;
    // Connect results.
    enum { kConnected = 0, kSocketFailure = 1, kNoNetwork = 2, kHostNotFound = 3 };

    CTDTSender();
    virtual ~CTDTSender();
    CTDTSender(const CTDTSender&) = delete;
    CTDTSender& operator=(const CTDTSender&) = delete;

    platform::CriticalSection& Lock() { return lock_; }

    void SetHostName(const QString& name);
    QString GetHostName() const;
    // Resolves the host, checks for a network beyond the loopback, opens the
    // socket and sends the connect datagram.
    int Connect();
    // The disconnect datagram, then the socket closed.
    void Disconnect();
    bool IsConnected() const;
    QString GetIpAddress() const;
    void ResetHost();
    // The port datagrams go to (tests use another).
    void SetPeerPort(uint16_t port) { peerPort_ = port; }

    void SetLayoutFilePath(const QString& path);
    // Builds the layout and writes its text file. A layout of more than the
    // 255 words the header can count is sent whole with the count 255
    // (C219 says so). True once the layout is made.
    bool PrepareLayout(const UdpLayout& layout);
    int32_t GetPacketLength() const;

    // The 3-D block from the reconstruction, object by object; never more
    // triples than the layout counted. Triples not reached keep their values.
    void Set3DCoords(const std::vector<Udp3DObject>& objects);
    // Fills the packet at the write index from the fronts of the switched-on
    // cameras' queues (slot order, null or empty ones skipped) and the
    // combination-event states, and commits it while the ring has room.
    // The caller holds the 3-D lock.
    void FillPacket(const std::vector<const SyncQueue*>& queues, const std::vector<bool>& combinationStates);
    // Sends every committed packet. The caller holds the 3-D lock.
    void SendPending();
    uint32_t GetWrittenCount() const;

private:
    void SendDatagram(const uint8_t* data, int32_t size);
    void FreeBuffers();

    mutable platform::CriticalSection lock_;
    bool connected_ = false;
    std::unique_ptr<QUdpSocket> socket_;
    QHostAddress peer_;
    uint16_t peerPort_ = kPort;
    int32_t trackingType_ = 0;
    QString hostName_;
    QString ipText_ = QStringLiteral("0.0.0.0");
    QString layoutPath_;
    std::vector<std::vector<uint8_t>> packets_;
    int32_t packetLength_ = 0;
    int32_t writeIndex_ = 0, readIndex_ = 0;
    uint32_t written_ = 0, sent_ = 0;
    std::vector<float> block3D_;  // 3 per triple
    int32_t triples_ = 0;
    UdpLayout layout_;
    uint8_t header_[4] = {0x55, 0xAA, 0, 0};
};

// The sender and the thread that sends its ready packets when the
// synchronisation thread signals "ExtSenderEvent".
class CExtSender {
public:
    CExtSender();
    virtual ~CExtSender();
    CTDTSender& Sender() { return sender_; }
    int32_t GetSlot() const { return slot_; }
    void SetSlot(int32_t slot) { slot_ = slot; }
    void Reset();
    // The sender thread; false when it cannot be created (logged, nothing
    // is then sent).
    bool StartThread();
    void StopThread();
    void Signal();

private:
    struct Thread;
    CTDTSender sender_;
    int32_t slot_ = -1;
    std::unique_ptr<Thread> thread_;
};

// The program's one external sender, made by the main frame (null while
// there is none); the global settings reach it through here.
void SetProgramExtSender(CExtSender* sender);
CExtSender* GetProgramExtSender();
