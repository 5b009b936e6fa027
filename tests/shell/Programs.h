// The programs of the build, run as a script runs them.
#pragma once

#include <QProcess>
#include "tests/support/QtPrinting.h"
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

struct Outcome {
    int status = -1; // -1: crashed or did not end in the time allowed
    QString out, err;
};

struct RunOptions {
    QString folder;                // working folder
    QStringList environment;       // NAME=value added to the program's environment
    std::function<void()> inChild; // run in the child before the program starts (limits, signals)
    int seconds = 60;              // then it is killed
};

inline Outcome run(const QString &program, const QStringList &args, const RunOptions &options)
{
    QProcess p;
    if (!options.folder.isEmpty())
        p.setWorkingDirectory(options.folder);
    if (!options.environment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &e : options.environment)
            env.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
        p.setProcessEnvironment(env);
    }
    if (options.inChild)
        p.setChildProcessModifier(options.inChild);
    p.start(program, args);
    Outcome r;
    if (!p.waitForFinished(options.seconds * 1000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

inline Outcome run(const QString &program, const QStringList &args, const QString &folder = QString())
{
    RunOptions o;
    o.folder = folder;
    return run(program, args, o);
}

inline const QString kOps = QStringLiteral(TELVANE_OPS_PROGRAM);
inline const QString kTelvane = QStringLiteral(TELVANE_PROGRAM);
