#pragma once
// The main every benchmark program shares.

#include "BenchAppServices.h"
#include "QRObject.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

// Runs the program's benchmarks in an application of type App with the bench delegate
// registered. Settings and data live in a temporary folder of the run, never the user's.
template <class App = QCoreApplication>
int runBenchmarks(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    BenchAppServices services;
    QRObject::setSharedQuorInstance(&services);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QRObject::setSharedQuorInstance(nullptr);
    return 0;
}
