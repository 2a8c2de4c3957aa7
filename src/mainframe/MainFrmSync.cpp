// CMainFrame's side of the external synchronisation: the I/O card and the
// acquisition-system link installed for the engines at construction, taken
// down at destruction, and the card's interrupt-thread errors.
#include <QString>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "engine/SourceEngine.h"
#include "engine/SourceEngineNeighbours.h"
#include "mainframe/MainFrm.h"
#include "platform/MessageBox.h"
#include "platform/PostMessage.h"
#include "sync/AcquisitionLink.h"
#include "sync/DaqmxDigitalDevice.h"
#include "sync/DioCard.h"
#include "sync/SyncSetup.h"

namespace {
constexpr int kIoCardIrqError = platform::WM_USER + 16;
}  // namespace

void CMainFrame::InitExternalSync()
{
    const SyncSetup setup = ReadSyncSetup();
    DioCard& card = GetDioCard();
    card.SetMode(setup.ioCardMode);
    card.SetNotifyWindow(this);
    SetEngineIoBoard(&card);
    SetEngineLinkSender(&GetAcquisitionLink());
    if (setup.control == RecordingControl::Linked) {
        if (setup.ioCardMode != kIoCardNone)
            OpenDigitalDevices(false);
    } else {
        OpenDigitalLineDevice();
    }
    ReportDigitalDeviceState(GetDaqmxDigitalDevice());
}

void CMainFrame::ShutDownExternalSync()
{
    GetDioCard().Close();
    SetEngineLinkSender(nullptr);
    SetEngineIoBoard(nullptr);
}

void CMainFrame::OnIoCardIrqError(intptr_t wParam)
{
    static constexpr struct {
        const char* code;
        const char* text;
    } kErrors[] = {
        {"C984", "Error in handling IRQ by AccesIO board driver. Please stop Morvexa Kestrova and restart the computer"},
        {"C985", "Pending IRQ error in AccesIO board driver. Please stop Morvexa Kestrova and restart the computer"},
        {"C986", "Some AccesIO driver error. Please stop Morvexa Kestrova and restart the computer"},
    };
    if (wParam < 0 || wParam > 2)
        return;
    const auto& e = kErrors[wParam];
    ZQM_REPORT(e.code, "%s", e.text);
    platform::ShowMessageBox(QStringLiteral("%1 %2.").arg(QLatin1String(e.code), QLatin1String(e.text)),
                             platform::MB_OK | platform::MB_ICONWARNING);
}

bool CMainFrame::OnPostedMessage(int msg, intptr_t wParam, intptr_t lParam)
{
    if (msg == kIoCardIrqError) {
        OnIoCardIrqError(wParam);
        return true;
    }
    return CZorvMainFrame::OnPostedMessage(msg, wParam, lParam);
}
