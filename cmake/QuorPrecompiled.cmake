# Precompiled headers: the heavy headers each group of targets really uses, built once per group
# and reused (REUSE_FROM) by the group's other targets, whose compile flags match the first one's.
#
#   engine   src/platform, core, irc, script, automation: QtCore, the QtGui value types the users and
#            the styles carry (QImage, QColor), and the standard library
#   widgets  src/app, src/dialogs: the engine's set and the widgets they use
#   tests    every test suite: the engine's set, GoogleTest and QtTest (with QtWidgets for the
#            suites of the app and the dialogs, whose first target builds the group's header)

option(QUOR_PCH "Use precompiled headers" ON)

set(QUOR_PCH_ENGINE
  <QtCore/QString> <QtCore/QStringList> <QtCore/QByteArray> <QtCore/QVariant> <QtCore/QVariantMap>
  <QtCore/QList> <QtCore/QHash> <QtCore/QObject> <QtCore/QPointer> <QtCore/QDebug>
  <QtCore/QMutex> <QtCore/QThread> <QtCore/QTimer> <QtCore/QDateTime> <QtCore/QCoreApplication>
  <QtCore/QFile> <QtCore/QFileInfo> <QtCore/QDir> <QtCore/QRegularExpression>
  <QtCore/QUrl> <QtGui/QColor> <QtGui/QImage>
  <algorithm> <array> <atomic> <deque> <functional> <memory> <mutex> <optional> <string> <vector>)

set(QUOR_PCH_WIDGETS ${QUOR_PCH_ENGINE}
  <QtGui/QColor> <QtGui/QFont> <QtGui/QPainter> <QtGui/QMouseEvent> <QtGui/QKeyEvent>
  <QtCore/QMimeData> <QtWidgets/QWidget> <QtWidgets/QApplication> <QtWidgets/QMainWindow>
  <QtWidgets/QDialog> <QtWidgets/QLabel> <QtWidgets/QPushButton> <QtWidgets/QToolButton>
  <QtWidgets/QLineEdit> <QtWidgets/QComboBox> <QtWidgets/QCheckBox> <QtWidgets/QMenu>
  <QtWidgets/QBoxLayout> <QtWidgets/QSplitter> <QtWidgets/QHeaderView> <QtWidgets/QTreeView>
  <QtWidgets/QTableView> <QtWidgets/QScrollBar> <QtWidgets/QDialogButtonBox>
  <QtWidgets/QMessageBox>)

set(QUOR_PCH_TESTS ${QUOR_PCH_ENGINE}
  <gtest/gtest.h> <gmock/gmock.h> <QtCore/QProcess> <QtCore/QTemporaryDir> <QtCore/QJsonDocument>
  <QtCore/QJsonObject> <QtCore/QJsonArray> <QtCore/QStandardPaths>
  <csignal> <thread>)

set(QUOR_PCH_WIDGET_TESTS ${QUOR_PCH_TESTS} ${QUOR_PCH_WIDGETS} <QtTest/QTest>)

# quor_precompile(<group> <target>): the first target of a group builds its header, the later ones
# reuse it.
function(quor_precompile group target)
  if(NOT QUOR_PCH)
    return()
  endif()
  get_property(donor GLOBAL PROPERTY QUOR_PCH_DONOR_${group})
  if(donor)
    target_precompile_headers(${target} REUSE_FROM ${donor})
  else()
    string(TOUPPER "${group}" upper)
    if(NOT DEFINED QUOR_PCH_${upper})
      message(FATAL_ERROR "quor_precompile: no precompiled header group '${group}'")
    endif()
    target_precompile_headers(${target} PRIVATE ${QUOR_PCH_${upper}})
    set_property(GLOBAL PROPERTY QUOR_PCH_DONOR_${group} ${target})
  endif()
endfunction()
