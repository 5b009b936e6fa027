// The programs of the build, run as a script runs them.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

struct Outcome {
    int status = -1; // -1: crashed or did not end within a minute
    QString out, err;
};

inline Outcome run(const QString &program, const QStringList &args, const QString &folder = QString())
{
    QProcess p;
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    p.start(program, args);
    Outcome r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

inline const QString kOps = QStringLiteral(TELVANE_OPS_PROGRAM);
inline const QString kTelvane = QStringLiteral(TELVANE_PROGRAM);
