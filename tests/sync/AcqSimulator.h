// The simulated acquisition server (tools/zorv_acq_sim) run as a real peer
// under the control program's name, so that the program's process check finds
// it. Commands go to its standard input; its reports are read line by line.
#pragma once
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>

namespace synctest {

class AcqSimulator {
public:
    // `name`: "Quenlith" or "ZorvControl"; the copy lives in `folder`. It
    // listens where the program looks for its server: "ZorvServer" in the
    // runtime folder of the test process (a folder of its own, as every
    // user's session has one).
    AcqSimulator(const QString& name, const QString& folder) : folder_(folder)
    {
        QDir().mkpath(folder);
        program_ = QDir(folder).filePath(name);
        QFile::remove(program_);
        QFile::copy(QStringLiteral(MORVEXA_BIN_DIR "/zorv_acq_sim"), program_);
        QFile::setPermissions(program_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        process_.setProgram(program_);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        Launch();
    }
    ~AcqSimulator() { Quit(); }

    bool IsStarted() const { return started_; }
    // The server killed outright (SIGKILL, as a crash or a power cut ends
    // it): its connections break, nothing is sent before.
    void Kill()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.kill();
        process_.waitForFinished(5000);
        // What it reported before it died stays readable until the next start.
        for (const QByteArray& l : process_.readAllStandardOutput().split('\n'))
            if (!l.trimmed().isEmpty())
                lines_.append(QString::fromUtf8(l).trimmed());
    }
    // A new server process on the same socket; the reports read so far are
    // kept, its own follow them. True once it listens.
    bool Restart()
    {
        Kill();
        Launch();
        return started_;
    }

    // Sends one command and waits for its answer; true for "ok".
    bool Command(const QString& line)
    {
        process_.write((line + QLatin1Char('\n')).toUtf8());
        process_.waitForBytesWritten(2000);
        QString answer;
        while (ReadLine(answer, 5000)) {
            if (answer == QLatin1String("ok"))
                return true;
            if (answer.startsWith(QLatin1String("error")))
                return false;
        }
        return false;
    }
    // Sends one command without waiting for its answer.
    void Post(const QString& line)
    {
        process_.write((line + QLatin1Char('\n')).toUtf8());
        process_.waitForBytesWritten(2000);
    }
    // Waits for a report starting with `prefix`; every line read is kept.
    bool WaitFor(const QString& prefix, int ms = 5000, QString* line = nullptr)
    {
        for (int i = 0; i < lines_.size(); ++i)
            if (lines_[i].startsWith(prefix) && !taken_.contains(i)) {
                taken_.append(i);
                if (line)
                    *line = lines_[i];
                return true;
            }
        QString l;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (!ReadLine(l, 100)) {
                if (process_.state() == QProcess::NotRunning)
                    return false;
                continue;
            }
            if (l.startsWith(prefix)) {
                taken_.append(int(lines_.size()) - 1);
                if (line)
                    *line = l;
                return true;
            }
        }
        return false;
    }
    // The words reported so far, as "client|module WORD STAMP": what came by
    // the call and a short quiet after it. Words sent every frame never leave
    // a quiet gap, so the reading ends a second after the call at the latest.
    QStringList Words()
    {
        QString l;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
        while (std::chrono::steady_clock::now() < until && ReadLine(l, 50)) {
        }
        QStringList words;
        for (const QString& s : lines_)
            if (s.startsWith(QLatin1String("word ")))
                words.append(s.mid(5));
        return words;
    }
    void Quit()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.write("quit\n");
        process_.closeWriteChannel();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }

private:
    void Launch()
    {
        process_.start();
        started_ = process_.waitForStarted(5000) && WaitFor(QStringLiteral("ready"));
    }
    bool ReadLine(QString& line, int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!process_.canReadLine()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || process_.state() == QProcess::NotRunning)
                return false;
            process_.waitForReadyRead(int(left.count()));
        }
        line = QString::fromUtf8(process_.readLine()).trimmed();
        lines_.append(line);
        return true;
    }

    QString folder_;
    QString program_;
    QProcess process_;
    QStringList lines_;
    QList<int> taken_;
    bool started_ = false;
};

}  // namespace synctest
