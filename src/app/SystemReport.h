// The system report: a text description of this machine (kernel, processor,
// memory, disks) for support requests, and handing a file to the desktop's
// mail client.
#pragma once

#include <QString>

// The report text, one "name: value" line per item, grouped in sections.
QString BuildSystemReport();
// Writes the report to path (through path.tmp and a rename). False with the
// reason in error when it cannot be written.
bool SaveSystemReport(const QString& path, QString* error);

// Opens the desktop mail client's compose window (xdg-email, looked up on
// PATH) with the file attached, the subject and, when given, the recipient.
// False with the reason in error when there is no mail client or it cannot
// be started.
bool MailFileWithDesktopClient(const QString& path, const QString& subject, QString* error,
                               const QString& recipient = QString());
