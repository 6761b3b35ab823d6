#pragma once
// The DCC layer's questions to the user, as windows: the existing-file alert with Overwrite,
// Choose folder..., Resume and Cancel (also Escape and the window's close), the save panel, the critical alerts, and opening a received file
// with the desktop's opener. Called from any thread; the windows open on the main thread and the
// caller waits for the answer.
#include "QRDCCReceiveTarget.h"

class QWidget;

class QRDCCPrompts : public QRDCCUserPrompts {
public:
    ExistingFileAnswer askExistingFile(const QString& path) override;
    QString chooseSavePath(const QString& folder, const QString& name) override;
    void alert(const QString& text) override;
    void openFile(const QString& path) override;
};
