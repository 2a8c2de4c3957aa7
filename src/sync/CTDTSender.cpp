/*
 * Packs the front frames of the camera queues into fixed-length UDP datagrams and sends them to
 * one host. PrepareLayout sets the packet length and allocates the ring, Set3DCoords refreshes the
 * 3-D block, FillPacket commits one packet and SendPending drains the ring in order, so nothing is
 * stored before a layout exists. The shared state is guarded by lock_, which the private helpers
 * SendDatagram and FreeBuffers expect their caller to hold. CExtSender adds a thread that waits
 * for Signal and then calls SendPending under the 3-D lock.
 */
#include "sync/CTDTSender.h"

#include <atomic>

#include <QFile>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <algorithm>
#include <bit>
#include <cstring>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "platform/AtomicFile.h"
#include "platform/Event.h"
#include "platform/Thread.h"

namespace {

constexpr uint8_t kCmdData = 0, kCmdConnect = 2, kCmdDisconnect = 3;
constexpr int32_t kMaxHeaderWords = 255;

// Shifting makes the result independent of the host's byte order: 0x01020304 is stored as 01 02 03
// 04.
void StoreBE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Bounded writer into one packet: converts each value to network order as it
// copies it, and never writes past the packet.
class PacketWriter {
public:
    PacketWriter(uint8_t* p, int32_t length, int32_t offset) : p_(p), length_(length), off_(offset) {}
    void U32(uint32_t v)
    {
        // A value that does not fit is dropped whole, and the offset still advances, so those
        // after it are dropped too. With a length of 16, offset 12 is the last one written.
        if (off_ + 4 <= length_)
            StoreBE32(p_ + off_, v);
        off_ += 4;
    }
    // The bits are kept, not the numeric value: 1.0f is 0x3F800000 and goes out as 3F 80 00 00.
    void F32(float v) { U32(std::bit_cast<uint32_t>(v)); }

private:
    uint8_t* p_;
    int32_t length_;
    int32_t off_;
};

bool HasNetworkBeyondLoopback()
{
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        const auto f = i.flags();
        // One interface that is up and is not the loopback is enough; whether the host can be
        // reached through it is not tested.
        if ((f & QNetworkInterface::IsUp) && !(f & QNetworkInterface::IsLoopBack))
            return true;
    }
    return false;
}

}  // namespace

CTDTSender::CTDTSender() = default;

// Closes the socket without a disconnect datagram; only Disconnect sends that.
CTDTSender::~CTDTSender()
{
    platform::CSLock guard(lock_);
    FreeBuffers();
    socket_.reset();
}

void CTDTSender::SetHostName(const QString& name)
{
    platform::CSLock guard(lock_);
    hostName_ = name;
}

QString CTDTSender::GetHostName() const
{
    platform::CSLock guard(lock_);
    return hostName_;
}

bool CTDTSender::IsConnected() const
{
    platform::CSLock guard(lock_);
    return connected_;
}

QString CTDTSender::GetIpAddress() const
{
    platform::CSLock guard(lock_);
    return ipText_;
}

void CTDTSender::SendDatagram(const uint8_t* data, int32_t size)
{
    if (socket_)
        socket_->writeDatagram(reinterpret_cast<const char*>(data), size, peer_, peerPort_);
}

int CTDTSender::Connect()
{
    platform::CSLock guard(lock_);
    if (hostName_.isEmpty())
        return kSocketFailure;
    const QHostInfo info = QHostInfo::fromName(hostName_);
    QHostAddress address;
    // The first IPv4 address is taken, to match the AnyIPv4 bind below. A host with IPv6 addresses
    // only leaves the address null and gives kHostNotFound.
    for (const QHostAddress& a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            address = a;
            break;
        }
    if (info.error() != QHostInfo::NoError || address.isNull())
        return kHostNotFound;
    // Stored before the remaining checks, so GetIpAddress shows the resolved address even when
    // kNoNetwork is returned.
    ipText_ = address.toString();
    if (!HasNetworkBeyondLoopback())
        return kNoNetwork;
    // Kept in a local until the bind succeeds, so that a failure leaves an earlier socket_, peer_
    // and connected_ as they were.
    auto socket = std::make_unique<QUdpSocket>();
    // Bound here, on the connecting thread, so that the sender thread only
    // ever writes datagrams.
    if (!socket->bind(QHostAddress(QHostAddress::AnyIPv4), 0))
        return kSocketFailure;
    socket_ = std::move(socket);
    peer_ = address;
    // Control datagrams are a bare 4-byte header: the two marker bytes, the command, and a word
    // count of 0 because nothing follows.
    const uint8_t connect[4] = {0x55, 0xAA, kCmdConnect, 0};
    SendDatagram(connect, 4);
    // UDP has no handshake: this means that the socket is open, not that the host has answered.
    connected_ = true;
    return kConnected;
}

void CTDTSender::Disconnect()
{
    platform::CSLock guard(lock_);
    // The datagram has to go out before the socket is reset. Without a socket only the flag is
    // cleared.
    if (socket_) {
        const uint8_t disconnect[4] = {0x55, 0xAA, kCmdDisconnect, 0};
        SendDatagram(disconnect, 4);
    }
    connected_ = false;
    socket_.reset();
}

// Drops the ring and the layout, so PrepareLayout must run again before FillPacket stores
// anything. The host name, the socket and the connected state stay.
void CTDTSender::ResetHost()
{
    platform::CSLock guard(lock_);
    ipText_ = QStringLiteral("0.0.0.0");
    FreeBuffers();
}

// The caller holds lock_. Empty packets_ and equal counters make FillPacket and SendPending return
// without work.
void CTDTSender::FreeBuffers()
{
    packets_.clear();
    block3D_.clear();
    triples_ = 0;
    packetLength_ = 0;
    writeIndex_ = readIndex_ = 0;
    written_ = sent_ = 0;
    layout_ = UdpLayout();
}

void CTDTSender::SetLayoutFilePath(const QString& path)
{
    platform::CSLock guard(lock_);
    layoutPath_ = path;
}

bool CTDTSender::PrepareLayout(const UdpLayout& layout)
{
    platform::CSLock guard(lock_);
    // Packets still waiting are discarded here, since they were built for the previous length.
    FreeBuffers();
    QString text = QStringLiteral("UDP data header\nCMD_SEND_DATA Command 4 bytes\nFrame_N 4 bytes\n");
    // Starts with the 4-byte header and the 4-byte frame number. Example: type 2, two cameras with
    // 3 LEDs and 1 event each, and 3 triples give 8 + 2*24 + 36 + 2*4 = 100 bytes, which is 24
    // words after the header.
    int32_t length = 8;
    const int32_t type = layout.trackingType;
    // The sections are counted in the order in which FillPacket writes them: camera coordinates,
    // 3-D triples, camera events, combination events. A change to one method needs the same change
    // in the other.
    for (const UdpCameraLayout& c : layout.cameras) {
        // A body camera has one point whatever its object count says: 8 bytes, or 12 with the
        // motion measure.
        if (type == 1) {
            length += 8;
            text += QStringLiteral("Body_Coords: %1 bytes total, %2 bytes per coordinate\n").arg(8).arg(4);
            if (c.motion) {
                length += 4;
                text += QStringLiteral("Body_MotionMeasure 4 bytes\n");
            }
        } else if (type == 2 && c.objects > 0) {
            length += 8 * c.objects;
            text += QStringLiteral("LED_Coords: %1 LEDs, %2 bytes total, %3 per coordinate\n")
                        .arg(c.objects).arg(8 * c.objects).arg(4);
        } else if ((type == 3 || type == 4) && c.objects > 0) {
            length += 8 * c.objects;
            text += QStringLiteral("Marker_Coords: %1 Markers, %2 bytes total, %3 per coordinate\n")
                        .arg(c.objects).arg(8 * c.objects).arg(4);
        }
    }
    // Body tracking gets no 3-D block, and a negative count is taken as 0.
    const int32_t triples = (type >= 2 && type <= 4) ? std::max(0, layout.triples) : 0;
    if (triples > 0) {
        length += 12 * triples;
        text += QStringLiteral("3D_Marker_Coords: %1 Markers, %2 bytes total, %3 per coordinate\n")
                    .arg(triples).arg(12 * triples).arg(4);
    }
    // With type 0 no section is added, so the packet stays at 8 bytes.
    if (type != 0) {
        for (const UdpCameraLayout& c : layout.cameras)
            if (c.events > 0) {
                length += 4 * c.events;
                text += QStringLiteral("Cam %1 Events: %2 events, %3 bytes total, %4 per event\n")
                            .arg(c.slot + 1).arg(c.events).arg(4 * c.events).arg(4);
            }
        if (layout.combinationEvents > 0) {
            length += 4 * layout.combinationEvents;
            text += QStringLiteral("Combination Events: %1 events, %2 bytes total, %3 per event\n")
                        .arg(layout.combinationEvents).arg(4 * layout.combinationEvents).arg(4);
        }
    }
    // The header itself is not counted. 1024 bytes give exactly 255 words; 1028 give 256, and the
    // count is held.
    const int32_t words = (length - 4) / 4;
    // The header's count has 8 bits: a longer packet is still sent whole,
    // its count held at 255; the receiver takes the length from the
    // datagram, and the layout file gives it.
    const bool countHeld = words > kMaxHeaderWords;
    text += QStringLiteral("Byte order: big-endian (network order) after the 4-byte header\n"
                           "Value types: Frame_N and event words unsigned 32-bit integers, coordinates and "
                           "motion measure IEEE 754 single-precision floats\n"
                           "2D coordinates: pixels of the camera image, x from its left edge, y from its bottom edge\n");
    if (triples > 0)
        text += QStringLiteral("3D coordinates: millimetres\n");
    if (countHeld)
        text += QStringLiteral("Packet: %1 bytes, %2 words after the header; the header's word count reads 255\n")
                    .arg(length).arg(words);
    if (!layoutPath_.isEmpty()) {
        // Through name.tmp: a write that fails half-way leaves the old file whole.
        const QByteArray bytes = text.toLatin1();
        // A failed write is only logged; the layout below is made all the same.
        if (platform::ReplaceFileAtomically(QFile::encodeName(layoutPath_).toStdString(), bytes.constData(),
                                            size_t(bytes.size())) != platform::FileReplaceResult::Ok)
            ZORV_LOG("", "The UDP layout file \"%s\" cannot be written", qPrintable(layoutPath_));
    }
    if (countHeld)
        ZQM_REPORT("C219",
                 "UDP packet of %d words exceeds the 255 words its header can count; packets are sent whole with "
                 "the count 255 (%d bytes each)",
                 int(words), int(length));
    layout_ = layout;
    trackingType_ = type;
    triples_ = triples;
    // Triples that Set3DCoords has not reached yet read as "no triangulation".
    block3D_.assign(size_t(3 * triples), kNoTriangulation);
    packetLength_ = length;
    // Must be set before the loop below copies header_ into each packet; FillPacket writes from
    // byte 4 on and never touches the header.
    header_[3] = uint8_t(std::min(words, kMaxHeaderWords));
    packets_.assign(kRingSize, std::vector<uint8_t>(size_t(length), 0));
    for (auto& p : packets_)
        std::memcpy(p.data(), header_, 4);
    writeIndex_ = readIndex_ = 0;
    written_ = sent_ = 0;
    return true;
}

int32_t CTDTSender::GetPacketLength() const
{
    platform::CSLock guard(lock_);
    return packetLength_;
}

void CTDTSender::Set3DCoords(const std::vector<Udp3DObject>& objects)
{
    platform::CSLock guard(lock_);
    int32_t t = 0;
    for (const Udp3DObject& o : objects) {
        // Ineligible objects use up no triple: if the first and third of three objects are
        // eligible, they fill triples 0 and 1.
        if (!o.eligible)
            continue;
        if (t >= triples_)
            break;  // the layout counted fewer: the block is not overrun
        float* v = &block3D_[size_t(3 * t)];
        if (o.valid) {
            v[0] = o.x;
            v[1] = o.y;
            v[2] = o.z;
        } else {
            v[0] = v[1] = v[2] = kNoTriangulation;
        }
        ++t;
    }
}

void CTDTSender::FillPacket(const std::vector<const SyncQueue*>& queues, const std::vector<bool>& combinationStates)
{
    platform::CSLock guard(lock_);
    // A full ring drops the newest frame: the slot to fill would be the
    // oldest packet still waiting to be sent.
    if (packets_.empty() || written_ - sent_ >= uint32_t(kRingSize))
        return;
    uint8_t* p = packets_[size_t(writeIndex_)].data();
    // Two writers share the packet: this one fills the word at byte 4 once a queue with frames
    // turns up, while the other runs on from byte 8.
    PacketWriter frameNumber(p, packetLength_, 4);
    PacketWriter w(p, packetLength_, 8);
    bool first = true;
    // Queues and layout cameras are paired by index, so the caller must pass the queues in the
    // order of the layout's cameras.
    const size_t cameras = std::min(queues.size(), layout_.cameras.size());
    for (size_t i = 0; i < cameras; ++i) {
        const SyncQueue* q = queues[i];
        if (!q || !q->HasFrames())
            continue;
        const SyncQueue::Slot& front = q->Front();
        if (first) {
            frameNumber.U32(uint32_t(front.frameNumber));
            first = false;
        }
        const SyncQueue::FrameRecord* r = front.record.get();
        // A missing record or a short point list yields a default Point, so a camera that is
        // written always takes up its full number of words.
        auto point = [r](size_t k) {
            return r && k < r->points.size() ? r->points[k] : SyncQueue::Point();
        };
        const UdpCameraLayout& c = layout_.cameras[i];
        if (trackingType_ == 1) {
            w.F32(point(0).x);
            w.F32(point(0).y);
            if (c.motion)
                w.F32(r ? r->angle : -1.0f);
        } else if (trackingType_ >= 2 && trackingType_ <= 4) {
            for (int32_t k = 0; k < c.objects; ++k) {
                w.F32(point(size_t(k)).x);
                w.F32(point(size_t(k)).y);
            }
        }
    }
    // The block persists between frames: unless Set3DCoords runs first, the previous coordinates
    // go out again.
    for (int32_t t = 0; t < triples_ * 3; ++t)
        w.F32(block3D_[size_t(t)]);
    if (trackingType_ != 0) {
        for (size_t i = 0; i < cameras; ++i) {
            const SyncQueue* q = queues[i];
            if (!q || !q->HasFrames())
                continue;
            const SyncQueue::FrameRecord* r = q->Front().record.get();
            for (int32_t e = 0; e < layout_.cameras[i].events; ++e) {
                SyncQueue::EventState s;
                if (r && size_t(e) < r->eventStates.size())
                    s = r->eventStates[size_t(e)];
                // Source starts at bit 0, event at 8, active at 16 and reserved at 24. Source 2,
                // event 3, active 1 gives 0x00010302, sent as 00 01 03 02.
                w.U32(uint32_t(s.source) | (uint32_t(s.event) << 8) | (uint32_t(s.active) << 16) |
                      (uint32_t(s.reserved) << 24));
            }
        }
        for (int32_t e = 0; e < layout_.combinationEvents; ++e) {
            const bool state = size_t(e) < combinationStates.size() && combinationStates[size_t(e)];
            // Same positions as a camera event, with the source left 0 and the event numbered from
            // 1: the third combination, when active, is 0x00010300. A state missing from the
            // vector counts as inactive.
            w.U32((uint32_t(state ? 1 : 0) << 16) | (uint32_t(e + 1) << 8));
        }
    }
    writeIndex_ = (writeIndex_ + 1) % kRingSize;
    ++written_;
}

void CTDTSender::SendPending()
{
    platform::CSLock guard(lock_);
    while (written_ > sent_ && !packets_.empty()) {
        // While disconnected the packets are still consumed, so the ring does not stay full and
        // old frames are not sent after a later Connect.
        if (connected_)
            SendDatagram(packets_[size_t(readIndex_)].data(), packetLength_);
        readIndex_ = (readIndex_ + 1) % kRingSize;
        ++sent_;
    }
}

uint32_t CTDTSender::GetWrittenCount() const
{
    platform::CSLock guard(lock_);
    return written_;
}

// ---- CExtSender ---------------------------------------------------------

struct CExtSender::Thread {
    platform::Event event{false, false};  // "ExtSenderEvent"
    platform::NamedThread thread;
};

CExtSender::CExtSender() : thread_(std::make_unique<Thread>()) {}

// The thread's function uses sender_ and thread_, so it must have ended before the members are
// destroyed.
CExtSender::~CExtSender() { StopThread(); }

// The thread is not stopped; it finds an empty ring until a new layout is prepared.
void CExtSender::Reset()
{
    slot_ = -1;
    sender_.ResetHost();
}

bool CExtSender::StartThread()
{
    if (thread_->thread.IsRunning())
        return true;
    const bool ok = thread_->thread.Start("ExtSender", [this](platform::NamedThread& self) {
        while (!self.StopRequested()) {
            // The timeout only brings the loop back to its stop check; packets are sent when the
            // first event in the list, the one Signal sets, ends the wait.
            const int which = platform::Event::WaitAny({&thread_->event, &self.StopEvent()}, 1000);
            if (self.StopRequested())
                break;
            if (which == 0) {
                // The 3-D lock is taken before SendPending takes the sender's own lock. Code that
                // needs both must keep this order, or the two threads can deadlock.
                platform::CSLock guard(Get3DLock());
                sender_.SendPending();
            }
        }
    });
    if (!ok)
        ZORV_LOG("", "The UDP sender thread could not be created; no UDP packets will be sent");
    return ok;
}

void CExtSender::StopThread() { thread_->thread.StopAndJoin(); }

// One wake-up sends everything that waits, so several signals before the thread runs lose no
// packet.
void CExtSender::Signal() { thread_->event.Set(); }

namespace {
// Not an owner: it must be set back to null before the sender is destroyed. The atomic covers the
// pointer, not the object's lifetime.
std::atomic<CExtSender*> g_programExtSender{nullptr};
}  // namespace

void SetProgramExtSender(CExtSender* sender) { g_programExtSender = sender; }

CExtSender* GetProgramExtSender() { return g_programExtSender.load(); }
