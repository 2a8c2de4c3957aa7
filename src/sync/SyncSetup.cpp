/*
 * Works out the recording control and I/O card mode in force, each from the first source that has
 * a usable value: the profile, then the devices file, then the defaults in SyncSetup. The origin
 * is recorded beside each value so that the report can name it. Writing goes to the profile alone,
 * and the next read finds it there.
 */
#include "sync/SyncSetup.h"

#include <QString>

#include "devices/SimDeviceConfig.h"
#include "platform/Profile.h"

namespace {

const QString kSection = QStringLiteral("Config");
const QString kControlKey = QStringLiteral("Recording Control");
const QString kCardModeKey = QStringLiteral("IO Card Mode");

// Leaves out untouched when the text is no choice, so the caller can try one source after another
// and still end on the default.
bool ControlFromText(const QString& text, RecordingControl& out)
{
    if (text.compare(QLatin1String("Standalone"), Qt::CaseInsensitive) == 0)
        out = RecordingControl::Standalone;
    else if (text.compare(QLatin1String("Linked"), Qt::CaseInsensitive) == 0)
        out = RecordingControl::Linked;
    else
        return false;
    return true;
}

QString OriginText(SyncSetup::Origin origin)
{
    switch (origin) {
    case SyncSetup::Origin::Profile:
        return QStringLiteral("the user's choice");
    case SyncSetup::Origin::Devices:
        return QStringLiteral("the site's default of the devices file");
    default:
        return QStringLiteral("the program's default");
    }
}

}  // namespace

SyncSetup ReadSyncSetup()
{
    SyncSetup s;
    // The devices file is read only when the profile leaves a value open.
    bool siteRead = false;
    devices::SimSiteDesc site;
    // Loads the devices file on the first call and answers later calls from the copy, however many
    // values are open.
    auto siteDefaults = [&]() -> const devices::SimSiteDesc& {
        if (!siteRead)
            site = devices::LoadSimDeviceConfig().site;
        siteRead = true;
        return site;
    };

    // A stored text that is no choice counts as none.
    if (ControlFromText(platform::GetProfileString(kSection, kControlKey), s.control))
        s.controlOrigin = SyncSetup::Origin::Profile;
    else if (ControlFromText(QString::fromStdString(siteDefaults().recordingControl), s.control))
        s.controlOrigin = SyncSetup::Origin::Devices;

    bool stored = false;
    const int mode = platform::GetProfileString(kSection, kCardModeKey).trimmed().toInt(&stored);
    if (stored) {
        // A stored 7 or -1 becomes 3, while text that is no number leaves stored false and falls
        // through to the site's default.
        s.ioCardMode = mode >= 0 && mode <= 3 ? mode : 3;
        s.cardModeOrigin = SyncSetup::Origin::Profile;
    } else if (siteDefaults().ioCardMode >= 0 && siteDefaults().ioCardMode <= 3) {
        // Unlike a stored number, a site value outside 0..3 is ignored, and the mode stays 0.
        s.ioCardMode = siteDefaults().ioCardMode;
        s.cardModeOrigin = SyncSetup::Origin::Devices;
    }
    return s;
}

void WriteSyncSetup(const SyncSetup& setup)
{
    // The name written here must remain one that ControlFromText accepts, or the choice would be
    // lost at the next read.
    platform::WriteProfileString(kSection, kControlKey, RecordingControlName(setup.control));
    platform::WriteProfileInt(kSection, kCardModeKey, setup.ioCardMode);
}

QString RecordingControlName(RecordingControl control)
{
    return control == RecordingControl::Standalone ? QStringLiteral("Standalone") : QStringLiteral("Linked");
}

QString IoCardModeDescription(int32_t mode)
{
    switch (mode) {
    case 0:
        return QStringLiteral("acquisition system with HVQS 1 MHz clock");
    case 1:
        return QStringLiteral("ZMU with 1 kHz clock");
    case 2:
        return QStringLiteral("BNC control box");
    default:
        return QStringLiteral("no card");
    }
}

QString SyncSetupReport(const SyncSetup& setup)
{
    // Each arg call fills the lowest-numbered markers left, so the order of the calls must follow
    // %1 to %5.
    return QStringLiteral("Recording control \"%1\" (%2), I/O card mode %3, %4 (%5)")
        .arg(RecordingControlName(setup.control), OriginText(setup.controlOrigin))
        .arg(setup.ioCardMode)
        .arg(IoCardModeDescription(setup.ioCardMode), OriginText(setup.cardModeOrigin));
}
